// The register writes of ovn_sta_Init for DVB-T 8 MHz on 506 MHz, in order: bring-up, the tuner
// words of the standard, the sampling synthesiser (initialisation form) and the RF synthesiser.
#pragma once
#include <cstdint>

struct RegisterWrite {
  uint8_t reg;
  uint32_t value;
};

constexpr RegisterWrite kInitDvbt8At506[] = {
    {5, 12},          {9, 0xE},         {0, 0x200},   {2, 0x4801},  {7, 0xA5},  {9, 0x28BB85},
    {9, 0x5F480},     {4, 0x49249},     {3, 0x1D907}, {9, 0x3},     {9, 0x150FA2},
};

// RF synthesiser words for 510 MHz in band 2: 2040 MHz = 96 MHz x (21 + 750/3000).
constexpr RegisterWrite kRfAt510[] = {{9, 0x3}, {9, (21u << 16) | (750u << 4) | 2}};

// The gain word setgr writes through register 9 for a 10-bit gset.
constexpr uint32_t GainWord(uint32_t gset) { return gset << 4 | 1u << 17 | 1; }
