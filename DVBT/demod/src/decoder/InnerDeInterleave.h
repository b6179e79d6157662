// The bit-deinterleave tables of the inner symbol deinterleaver: one table library at a time,
// named after the mode, constellation and code rate, loaded on a thread of its own at every
// decoder construction.
#pragma once

#include <windows.h>

#include <stdint.h>

struct ChanDecBlock;

#define BITDLV_NAME_CHARS 80

// The loaded tables (process-wide). The symbol chain reads the two tables, their length and the
// low-priority selection only after it has seen the construct acknowledgement.
struct BitDlvTableSet {
  HMODULE library;
  const uint16_t* evenTable;  // soft-bit byte offsets of the cell bits of an even symbol
  const uint16_t* oddTable;   // ... of an odd symbol
  void* extra[2];             // returned by the library, not used
  int bitsPerSymbol;          // data carriers x bits per carrier, the length of each table
  int mode, modulation, hpRate, lpSelect;  // copies taken at each load
};

extern BitDlvTableSet g_bitDlv;

// 0 while loading, 1 loaded, -1 failed.
extern volatile LONG DecoderLoadResult;

// Names the library for the decoder block's parameters, sets the soft bits per symbol and starts
// the loading thread (its handle in *loadThread). 0, or -1 for parameters it cannot name.
int InnerDeInterleaveInit(ChanDecBlock* chd, HANDLE* loadThread);
// Unloads the library and clears the table set.
void InnerDeInterleaveExit();
// The loading thread's routine; the argument is the wide library name.
DWORD WINAPI DecoderLoadThread(LPVOID name);
