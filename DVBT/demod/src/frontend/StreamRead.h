// Every block the acquisition and the front end take from the tuner stream: read through the
// sample stream, with the spur cancellers re-tuned whenever the stream confirms a new RF or
// sample frequency.
#pragma once

#include <stdint.h>

struct StaState;
struct SpurCanceller;

// What the stream reported with a block.
struct StreamBlock {
  uint32_t first;     // sample number of the block's first sample
  int gr;             // gain reduction in force (dB)
  uint32_t gainWord;  // gain word in force
  int gap;            // 0, 1 zeros filled in, 2 samples skipped
};

// The read gave up: the commanded gain never showed in the stream.
#define GAIN_WAIT_TIMEOUT (-2)

// Reads n samples. 0, or the stream's failure result (never 0 without a delivered block: a stream
// that was re-established and delivered nothing is read again). *retuned = 1 when the cancellers
// were re-tuned, else 0.
int StreamReadSpurAware(StaState* t, SpurCanceller* spurs, int n, int16_t* I, int16_t* Q, StreamBlock* out,
                        int* retuned);
// Flushes the stream, then reads blocks of N until the stream reports gain reduction target: 0, 2
// when the flush failed, the stream's failure or communication status, or GAIN_WAIT_TIMEOUT after
// maxBlocks blocks. *retuned collects the re-tunes of the reads.
int WaitGainReduction(StaState* t, SpurCanceller* spurs, int N, int16_t* I, int16_t* Q, int target, int maxBlocks,
                      const char* tag, int* retuned);
