// The symbol processing chain: the next OFDM symbol of the tuner stream turned into soft bits in
// the decoder's soft-bit ring, as far as the OfdmState lets it go.
#pragma once

#include <stdint.h>

struct ChdThreadParamT;
struct DemodHandle;
struct OfdmBlock;

// The decoder's lock events, polled once per symbol: consumed always, honoured only while
// decoding (OfdmState 5 to 7), so that a late event of an earlier decoder cannot move a state that
// waits for a new one. A degraded event wins over an acquired one.
void OfdmSymLockEvents(OfdmBlock* hofdm);

// One symbol into the hand-off record nChdParamIdx; I and Q are the front end's corrected sample
// buffers (N each). 1 when the record is complete for its state; 0 when the chain had to stop
// before the soft bits of a decoding state were in place (the record must not be decoded).
int OfdmSymProcess(DemodHandle* h, int16_t* I, int16_t* Q);
// The start of a symbol: the lock events, the symbol and frame counters, ring indices and the
// symbol's hand-off record (returned) prepared.
ChdThreadParamT* OfdmSymNext(DemodHandle* h);
// The chain from the front end's corrected samples on (frequency shift to soft bits), with what the
// stream read reported for the symbol's block; OfdmSymNext has prepared the symbol.
int OfdmSymCorrected(DemodHandle* h, const int16_t* I, const int16_t* Q, int gap, int gr, uint32_t position);
