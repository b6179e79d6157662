// Throughput of the channel decoder's kernels: the Viterbi decoder per kernel family and mode, and
// the Reed-Solomon decoder on clean codewords and with eight byte errors.
#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "ReedSolomon.h"
#include "ViterbiDecoder.h"
#include "bench_registry.h"
#include "inner_coder.h"
#include "reed_solomon.h"

namespace {

// Packets decoded per timed call; it sizes the soft input as well as the throughput figure, so
// both follow when it changes.
const int kPackets = 8;

struct ViterbiRun {
  ViterbiDecoder decoder;
  std::vector<int8_t> soft;  // kPackets packets at rate 1/2
  uint8_t out[204];
};

// Rate-1/2 soft bits of random data with a little noise, as a locked receiver sees them.
std::vector<int8_t> NoisySoft(int packets) {
  // The fixed seed gives every kernel family the same input, which keeps their figures comparable.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.5f);
  InnerCoder coder(0);
  std::vector<uint8_t> bits;
  for (int i = 0; i < packets * 204; ++i) coder.PushByte((uint8_t)rng(), bits);
  std::vector<int8_t> soft(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    // A one bit maps to -5 and a zero bit to +5, then noise is added and the result clipped to
    // -7..7. A one bit with noise -2.6 gives -7.6, rounds to -8 and is stored as -7.
    const long v = lrintf((bits[i] ? -5.0f : 5.0f) + noise(rng));
    soft[i] = (int8_t)(v > 7 ? 7 : (v < -7 ? -7 : v));
  }
  return soft;
}

void DecodePackets(void* arg) {
  ViterbiRun* run = static_cast<ViterbiRun*>(arg);
  const int8_t* p = run->soft.data();
  // The decoder returns how far to advance in the soft input. Each packet overwrites the same
  // output, as only the time matters.
  for (int k = 0; k < kPackets; ++k) p += ViterbiDecodeBlock(p, run->out, VITERBI_PACKET_SOFT_BITS, &run->decoder);
}

double ViterbiMbps(const ViterbiKernelSet* kernels, int reduced) {
  static ViterbiRun run;
  run.soft = NoisySoft(kPackets);
  // The decoder is static and keeps its state between calls, so each figure initialises it again
  // with its own kernels.
  ViterbiDecodeInitWith(&run.decoder, 1, nullptr, 0, 0, kernels);
  if (reduced) {
    // The reduced variant is selected by changing the decoder after its initialisation; the full
    // one runs with the fields as they were set there.
    run.decoder.mode = 1;
    run.decoder.tracebackLength += 1;
  }
  const double us = BenchMicroseconds(DecodePackets, &run, 20);
  // Bits per microsecond are the same number as Mbit/s, so no further scaling is needed.
  return kPackets * VITERBI_PACKET_STEPS / us;
}

struct RsRun {
  std::vector<uint8_t> sent, work;
};

void RsDecodeOne(void* arg) {
  RsRun* run = static_cast<RsRun*>(arg);
  // Decoding corrects the buffer in place, so the damaged codeword is copied afresh each time;
  // otherwise later calls would time a clean one. The copy is part of the measured time.
  memcpy(run->work.data(), run->sent.data(), RS_CODEWORD_BYTES);
  int corrected;
  RSdecode(run->work.data(), &corrected);
}

double RsMbps(int errors) {
  std::mt19937 rng(3);
  RsRun run{std::vector<uint8_t>(RS_CODEWORD_BYTES), std::vector<uint8_t>(RS_CODEWORD_BYTES)};
  for (int i = 0; i < 188; ++i) run.sent[i] = (uint8_t)rng();
  ReedSolomonEncode(run.sent.data(), run.sent.data() + 188);
  // The positions are 25 apart, so eight errors hit bytes 3, 28 and so on up to 178, all distinct.
  // The XOR value lies in 1..255, never 0, so each one really changes its byte.
  for (int k = 0; k < errors; ++k) run.sent[(size_t)(k * 25 + 3)] ^= (uint8_t)(1 + rng() % 255);
  const double us = BenchMicroseconds(RsDecodeOne, &run, 2000);
  return RS_CODEWORD_BYTES * 8 / us;
}

}  // namespace

OVN_BENCH_FIGURE(ViterbiScalarFull, "viterbi_scalar_full_mbps", "Mbit/s") { return ViterbiMbps(&ViterbiKernelsScalar, 0); }
OVN_BENCH_FIGURE(ViterbiScalarReduced, "viterbi_scalar_reduced_mbps", "Mbit/s") {
  return ViterbiMbps(&ViterbiKernelsScalar, 1);
}
OVN_BENCH_FIGURE(ViterbiSse3Full, "viterbi_sse3_full_mbps", "Mbit/s") { return ViterbiMbps(&ViterbiKernelsSse3, 0); }
OVN_BENCH_FIGURE(ViterbiSse3Reduced, "viterbi_sse3_reduced_mbps", "Mbit/s") { return ViterbiMbps(&ViterbiKernelsSse3, 1); }
OVN_BENCH_FIGURE(ViterbiSsse3Full, "viterbi_ssse3_full_mbps", "Mbit/s") { return ViterbiMbps(&ViterbiKernelsSsse3, 0); }
OVN_BENCH_FIGURE(ViterbiSsse3Reduced, "viterbi_ssse3_reduced_mbps", "Mbit/s") {
  return ViterbiMbps(&ViterbiKernelsSsse3, 1);
}
OVN_BENCH_FIGURE(RsDecodeClean, "rs_decode_clean_mbps", "Mbit/s") { return RsMbps(0); }
OVN_BENCH_FIGURE(RsDecode8Err, "rs_decode_8err_mbps", "Mbit/s") { return RsMbps(8); }
