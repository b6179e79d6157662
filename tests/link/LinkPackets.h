// Numbered test packets: 0x47, then the packet number, then a pattern that follows from it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

inline void FillTestPacket(char* p, uint32_t number) {
  p[0] = 0x47;
  memcpy(p + 1, &number, sizeof number);
  for (int i = 5; i < 188; ++i) p[i] = (char)(number * 7 + i);
}

// The number of a packet that FillTestPacket made, or -1 for anything else.
inline int64_t TestPacketNumber(const char* p) {
  uint32_t number;
  memcpy(&number, p + 1, sizeof number);
  char expected[188];
  FillTestPacket(expected, number);
  return memcmp(p, expected, 188) == 0 ? (int64_t)number : -1;
}
