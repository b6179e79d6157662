// One filled decode slot: every record decoded, the lock states proposed, the statistics kept, the
// symbol table printed and the packets delivered.
#pragma once

#include <stdint.h>

struct ChanDecBlock;
struct DemodHandle;

void DVBTthreadDecSemHandler(uint8_t* output, ChanDecBlock* chd, DemodHandle* h);
