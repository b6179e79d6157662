// The per-symbol driver's watch on the OfdmState: how long it has stayed unchanged, and the
// time-outs and failure states that end a run with a DemodState and a "DVBTdem: ..." message.
#pragma once

struct DemodHandle;

// Counts the symbols spent in the same OfdmState (0 on the first symbol of a state).
void OfdmSymCountState(DemodHandle* h);
// 3 when the OfdmState's time-out or failure row fires (DemodState set, message logged), else 0.
int OfdmSymStateTimeouts(DemodHandle* h);
