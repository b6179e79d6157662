// TPS decoding: the frame search and parameter state, reset by the OFDM set-up, and the GF(2^7)
// tables of the TPS table library.
#pragma once

#include <windows.h>
#include <stdint.h>

#define TPS_BITS 67
#define TPS_PARAM_BITS 15

struct TpsState {
  int tableLoaded;

  // ---- Set up after acquisition ------------------------------------------------------------
  int position;           // frame position 0..67 of the last bit; -1 unknown
  uint16_t state;         // 0 sync search .. 5 locked
  uint8_t window[16];
  uint8_t reference[TPS_PARAM_BITS];
  uint8_t candidate[TPS_PARAM_BITS];
  uint8_t syncThreshold;  // 3
  uint8_t paramThreshold; // 1
  int skipBit;            // 1
  int mismatchFrames;
  int confirmFrames;      // 2
  int cellId;
  int constellation;
  int hierarchy;
  int lengthClass;
  int frameNumber;
  int guard;
  int hpRate;
  int lpRate;
  int mode;
  uint8_t bits[TPS_BITS];
  uint8_t bitCount;
  const uint8_t* tableAdd;
  const uint8_t* tableMul;
  HMODULE hLibrary;       // tbl003
  // ---- End of the set-up's fields ----------------------------------------------------------
};
