// The OFDM block hofdm: the locked signal's structure and the per-symbol chain's state.
#pragma once

struct OfdmBlock {
  int constructed;
  int scanAllocated;
  int cciAllocated;
  float sinrDb;
};
