// The oscillator table and its lookups.
#include "OvnNco.h"
#include "OvnLog.h"
#include <math.h>

namespace {
struct NcoTable {
  uint32_t entry[NCO_TABLE_SIZE];
  NcoTable() {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < NCO_TABLE_SIZE; k++) {
      // The half step puts each entry in the middle of its phase interval. Entry 0 has the angle
      // pi / 4096, giving cos 32767 and sin 25, packed as 0x7FFF0019.
      double a = 2.0 * pi * (k + 0.5) / NCO_TABLE_SIZE;
      int16_t c = (int16_t)lround(32767.0 * cos(a));
      int16_t s = (int16_t)lround(32767.0 * sin(a));
      // Without the uint16_t cast a negative sine would be sign-extended over the cosine half.
      entry[k] = ((uint32_t)(uint16_t)c << 16) | (uint16_t)s;
    }
  }
};
// Filled during static initialisation and constant afterwards, so lookups need no lock.
const NcoTable g_ncoTable;

// Bits 28 and up are masked off, so whole turns drop out: 0x08000000 and 0x18000000 both give
// index 2048.
inline uint32_t Lookup(uint32_t phase) { return g_ncoTable.entry[(phase >> 16) & 0xFFF]; }
inline int16_t CosOf(uint32_t entry) { return (int16_t)(entry >> 16); }
inline int16_t SinOf(uint32_t entry) { return (int16_t)(entry & 0xFFFF); }

bool RotationLengthAccepted(int length) {
  static const int accepted[] = {256, 512, 1024, 1040, 1705, 2048, 2064, 4096, 6817, 8192};
  for (int a : accepted)
    if (length == a) return true;
  return false;
}
}  // namespace

uint32_t NcoTableEntry(int k) { return g_ncoTable.entry[k & (NCO_TABLE_SIZE - 1)]; }

void NcoSinCos(uint32_t phase, float* out, int positiveSine) {
  uint32_t entry = Lookup(phase);
  out[0] = (float)(CosOf(entry) / 32767.0);
  out[1] = (float)(positiveSine ? SinOf(entry) / 32767.0 : SinOf(entry) / -32767.0);
}

void NcoSinCos16(uint32_t phase, int16_t* cosOut, int16_t* sinOut) {
  // The conversion truncates toward zero where Lookup's shift rounds down. The two agree below
  // 2^31, but 0xFFFF8000 gives index 0 here and 4095 there.
  int index = (int)((double)(int32_t)phase * (1.0 / 65536.0)) & 0xFFF;
  uint32_t entry = g_ncoTable.entry[index];
  *cosOut = CosOf(entry);
  *sinOut = SinOf(entry);
}

void getrot(uint32_t dph, int length, int16_t* cosOut, int16_t* sinOut, int symbolCount) {
  LogToFile(-1, "NCO:     getrot(dph=%u) [%d]", dph, symbolCount);
  // A length outside the list leaves both output arrays untouched.
  if (!RotationLengthAccepted(length)) {
    LogInfo("NCO:     getrot illegal input length: %d!!", length);
    return;
  }
  uint32_t phase = dph;
  for (int i = 0; i < length; i++, phase += dph) {
    uint32_t entry = Lookup(phase);
    cosOut[i] = CosOf(entry);
    sinOut[i] = SinOf(entry);
  }
}
