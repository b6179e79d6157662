// Packing of the bridge's 1024-byte stream packets: 16-byte header and the 384-sample payload of
// 10-bit two's-complement fields with one 2-bit block exponent per group of four samples.
#pragma once
#include <complex>
#include <cstdint>

namespace simtuner {

constexpr int kPacketBytes = 1024;
constexpr int kSamplesPerPacket = 384;
constexpr int kSamplesPerBlock = 64;
constexpr int kBlocksPerPacket = 6;
constexpr int kWordsPerBlock = 41;  // 40 words of fields, then the exponent word

// Header flag bits as the bridge reports them.
constexpr uint32_t kFlagGainMask = 0x3FF;
constexpr uint32_t kFlagGainLoadToggle = 1u << 13;
constexpr uint32_t kFlagRfToggle = 1u << 14;
constexpr uint32_t kFlagFsToggle = 1u << 15;

// Packs 384 complex samples given on the int16 output scale (what the host's unpacker yields).
// Each group of four samples gets the finest exponent whose range holds its largest component;
// values beyond the coarsest range clip to the 10-bit limits.
void PackPacket(uint32_t sampleCounter, uint32_t flags, const std::complex<float>* samples,
                uint8_t* packet);

// The inverse, as the host unpacks: field x 64, shifted right by 2, 1 or 0 for codes 0, 1, 2/3.
void UnpackPacket(const uint8_t* packet, uint32_t* sampleCounter, uint32_t* flags, int16_t* i,
                  int16_t* q);

}  // namespace simtuner
