#include "SymbolHandoff.h"

SymbolHandoff g_handoff;

void SymbolsPerSlotInit(int N) {
  g_handoff.nSymPerSlot = N == 8192 ? 1 : CHAN_DEC_MAX_SYMBOLS_PER_SLOT;
  g_handoff.nSymInSlot = 0;
}
