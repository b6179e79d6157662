// Decoding of one symbol record into transport-stream packets.
#pragma once

#include <stdint.h>

struct ChanDecBlock;
struct ChdThreadParamT;

// Decodes the soft bits p of symbol symbolIndex in frame frame on the CPU. Afterwards the block's
// packets, uncorrectable and corrected count this symbol and out holds outputCount packets of 188
// bytes.
void ChanDecDecodeCpu(int8_t* p, uint8_t* out, ChanDecBlock* chd, int symbolIndex, int frame);
// The same by the GPU task in force: without one, the CPU decode.
void ChanDecDecodeGpuVit(int8_t* p, uint8_t* out, ChanDecBlock* chd, int symbolIndex, int frame,
                         ChdThreadParamT* record);
