// The acquisition record of a tune: what the attempt in progress has built and found.
#pragma once

struct AcqState {
  int constructed;
};
