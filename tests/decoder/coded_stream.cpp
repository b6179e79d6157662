/*
 * Turns transport packets into the soft bits a decoder test feeds in, one coding stage per
 * function. The path is TestPackets, OuterEncode, InnerEncode and ToSoft, with DepunctureToHalf
 * for a decoder that expects the rate-1/2 stream. Each call starts its coders afresh, so a
 * continuous stream has to go through a stage in one call.
 */
#include "coded_stream.h"

#include <math.h>
#include <string.h>

#include "energy_dispersal.h"
#include "inner_coder.h"
#include "outer_interleaver.h"
#include "reed_solomon.h"

std::vector<uint8_t> InnerEncode(const std::vector<uint8_t>& bytes, int codeRate) {
  InnerCoder coder(codeRate);
  std::vector<uint8_t> bits;
  for (uint8_t b : bytes) coder.PushByte(b, bits);
  return bits;
}

std::vector<int8_t> ToSoft(const std::vector<uint8_t>& bits, float amplitude, float sigma, std::mt19937& rng) {
  std::normal_distribution<float> noise(0.0f, 1.0f);
  std::vector<int8_t> soft(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    // With sigma 0 no random number is drawn, so the generator stays where it was.
    float v = (bits[i] ? -amplitude : amplitude) + (sigma > 0 ? sigma * noise(rng) : 0.0f);
    long r = lrintf(v);
    soft[i] = (int8_t)(r > 7 ? 7 : (r < -7 ? -7 : r));
  }
  return soft;
}

std::vector<int8_t> DepunctureToHalf(const std::vector<int8_t>& soft, int codeRate) {
  // Transmitted bits of one period as offsets into its 2k mother-code bits (X at 2i, Y at 2i + 1).
  static const int kK[5] = {1, 2, 3, 5, 7};
  // Rate 1 has k = 2 and keeps offsets 0, 1 and 3, so the soft bits a, b, c become a, b, 0, c. An
  // incomplete period at the end is dropped.
  static const std::vector<int> kKept[5] = {
      {0, 1}, {0, 1, 3}, {0, 1, 3, 4}, {0, 1, 3, 4, 7, 8}, {0, 1, 3, 5, 7, 8, 11, 12}};
  const std::vector<int>& kept = kKept[codeRate];
  const size_t periods = soft.size() / kept.size();
  std::vector<int8_t> out(periods * 2 * kK[codeRate], 0);
  for (size_t p = 0; p < periods; ++p)
    for (size_t r = 0; r < kept.size(); ++r) out[p * 2 * kK[codeRate] + kept[r]] = soft[p * kept.size() + r];
  return out;
}

std::vector<uint8_t> BitsOf(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> bits;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; --i) bits.push_back((b >> i) & 1);
  return bits;
}

std::vector<uint8_t> DeliveryOrder(const uint8_t* packet) {
  std::vector<uint8_t> out(204);
  // Flipping the two low index bits reverses each group of four: 0 takes 3, 1 takes 2, 4 takes 7.
  // As 204 is a multiple of 4, the index stays inside the packet.
  for (int i = 0; i < 204; ++i) out[i] = packet[i ^ 3];
  return out;
}

std::vector<uint8_t> RandomBytes(size_t n, std::mt19937& rng) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = (uint8_t)rng();
  return v;
}

std::vector<uint8_t> TestPackets(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> ts((size_t)count * 188);
  for (int k = 0; k < count; ++k) {
    uint8_t* p = &ts[(size_t)k * 188];
    p[0] = 0x47;
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = (uint8_t)(0x10 | (k & 15));
    memcpy(p + 4, &k, 4);
    for (int i = 8; i < 188; ++i) p[i] = (uint8_t)rng();
  }
  return ts;
}

std::vector<uint8_t> OuterEncode(const std::vector<uint8_t>& ts) {
  // Both stages keep their state from packet to packet and so live outside the loop.
  EnergyDispersal dispersal;
  OuterInterleaver outer;
  std::vector<uint8_t> out;
  uint8_t packet[204];
  for (size_t k = 0; k + 188 <= ts.size(); k += 188) {
    memcpy(packet, &ts[k], 188);
    dispersal.Apply(packet);
    ReedSolomonEncode(packet, packet + 188);
    for (uint8_t b : packet) out.push_back(outer.Push(b));
  }
  return out;
}
