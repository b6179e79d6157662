// The per-symbol driver's hand-off of a symbol to the channel decoder.
#pragma once

struct DemodHandle;

// Puts record nChdParamIdx into the current decode slot and releases the slot to the decoder when
// it is full. finished is the chain's result: a record the chain could not finish in a decoding
// state has no soft bits of its own in the ring and is handed over as one not to decode.
void OfdmSymHandOver(DemodHandle* h, int finished);
