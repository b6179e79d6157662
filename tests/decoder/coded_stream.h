// Test streams built with the modulator's own coding stages: energy dispersal, RS(204,188), the
// outer interleaver and the punctured inner code, turned into soft bits as the slicer gives them.
#pragma once

#include <stdint.h>

#include <random>
#include <vector>

// The transmitted coded bits of bytes through the inner code of rate codeRate (0..4).
std::vector<uint8_t> InnerEncode(const std::vector<uint8_t>& bytes, int codeRate);

// Soft bits of coded bits: +amplitude for a 0, -amplitude for a 1, with Gaussian noise of the given
// standard deviation, rounded and clamped to -7..+7.
std::vector<int8_t> ToSoft(const std::vector<uint8_t>& bits, float amplitude, float sigma, std::mt19937& rng);

// The transmitted soft bits of a punctured rate spread into the rate-1/2 stream, zeros where the
// puncturing removed a bit (what the bit-deinterleave tables deliver for 5/6 and 7/8).
std::vector<int8_t> DepunctureToHalf(const std::vector<int8_t>& soft, int codeRate);

// Bits of bytes, most significant first.
std::vector<uint8_t> BitsOf(const std::vector<uint8_t>& bytes);

// A 204-byte packet as the Viterbi decoder delivers it: each group of four bytes reversed.
std::vector<uint8_t> DeliveryOrder(const uint8_t* packet);

std::vector<uint8_t> RandomBytes(size_t n, std::mt19937& rng);

// Transport-stream packets of a test pattern: sync 0x47, a continuity counter in byte 3, the packet
// number in bytes 4..7, then pseudo-random payload.
std::vector<uint8_t> TestPackets(int count, uint32_t seed);

// The energy-dispersed, RS-encoded and outer-interleaved 204-byte packets of ts packets.
std::vector<uint8_t> OuterEncode(const std::vector<uint8_t>& ts);
