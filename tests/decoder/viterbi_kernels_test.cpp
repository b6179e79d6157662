// The Viterbi add-compare-select kernels: the SSE3 and SSSE3 members against the scalar reference,
// bit for bit, and the reference against the code's definition.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ViterbiKernels.h"

namespace {

const ViterbiKernelSet* const kMembers[] = {&ViterbiKernelsSse3, &ViterbiKernelsSsse3};
const int kUnit[VITERBI_INPUTS] = {4, 3, 8};
const int kUnitSteps[VITERBI_INPUTS] = {2, 2, 6};

std::vector<int8_t> RandomSoft(int n, std::mt19937& rng, bool wide) {
  std::vector<int8_t> v((size_t)n);
  for (int8_t& s : v) s = wide ? (int8_t)rng() : (int8_t)((int)(rng() % 15) - 7);
  return v;
}

struct FullRun {
  std::vector<uint8_t> metrics;
  std::vector<uint64_t> decisions;
};

FullRun RunFull(const ViterbiKernelSet* k, ViterbiInput in, const std::vector<int8_t>& soft,
                const std::vector<uint8_t>& start, int steps) {
  FullRun r{std::vector<uint8_t>(128), std::vector<uint64_t>((size_t)steps)};
  std::copy(start.begin(), start.end(), r.metrics.begin());
  k->full[in](soft.data(), (int)soft.size(), k->signTable, r.metrics.data(), r.decisions.data());
  r.metrics.resize(64);
  return r;
}

struct ReducedRun {
  std::vector<uint8_t> metrics;
  std::vector<uint32_t> decisions;
  std::vector<int> feedbackBits;
};

ReducedRun RunReduced(const ViterbiKernelSet* k, ViterbiInput in, const std::vector<int8_t>& soft,
                      const std::vector<uint8_t>& start, const std::vector<int>& feedbackBits, int steps) {
  ReducedRun r{std::vector<uint8_t>(start.begin(), start.begin() + 32), std::vector<uint32_t>((size_t)steps), {}};
  std::vector<int8_t> fb(32);
  for (int s = 0; s < 32; ++s) fb[s] = feedbackBits[s] ? k->feedbackOne : k->feedbackZero;
  k->reduced[in](soft.data(), (int)soft.size(), r.metrics.data(), r.decisions.data(), fb.data());
  for (int8_t f : fb) {
    EXPECT_TRUE(f == k->feedbackZero || f == k->feedbackOne) << k->name;
    r.feedbackBits.push_back(f == k->feedbackOne);
  }
  return r;
}

}  // namespace

// Every input layout and many lengths, including soft bits far outside -7..+7 and arbitrary start
// metrics (wrap-around arithmetic): the same metrics, decisions and feedback in every member.
TEST(ViterbiKernels, MembersMatchTheScalarReferenceBitForBit) {
  std::mt19937 rng(11);
  for (int in = 0; in < VITERBI_INPUTS; ++in) {
    for (int units : {1, 2, 3, 5, 8, 37, 408}) {
      for (bool wide : {false, true}) {
        const int n = units * kUnit[in], steps = units * kUnitSteps[in];
        const std::vector<int8_t> soft = RandomSoft(n, rng, wide);
        std::vector<uint8_t> start(64);
        for (uint8_t& m : start) m = (uint8_t)rng();
        std::vector<int> feedback(32);
        for (int& f : feedback) f = (int)(rng() & 1);
        const ViterbiInput input = (ViterbiInput)in;
        const FullRun ref = RunFull(&ViterbiKernelsScalar, input, soft, start, steps);
        const ReducedRun rref = RunReduced(&ViterbiKernelsScalar, input, soft, start, feedback, steps);
        for (const ViterbiKernelSet* k : kMembers) {
          SCOPED_TRACE(testing::Message() << k->name << " input " << in << " units " << units << " wide " << wide);
          const FullRun got = RunFull(k, input, soft, start, steps);
          EXPECT_EQ(got.metrics, ref.metrics);
          EXPECT_EQ(got.decisions, ref.decisions);
          const ReducedRun rgot = RunReduced(k, input, soft, start, feedback, steps);
          EXPECT_EQ(rgot.metrics, rref.metrics);
          EXPECT_EQ(rgot.decisions, rref.decisions);
          EXPECT_EQ(rgot.feedbackBits, rref.feedbackBits);
        }
      }
    }
  }
}

// Soft bits beyond the slicer's range decide exactly as if they were clamped to +-7.
TEST(ViterbiKernels, SoftBitsAreClampedToSeven) {
  std::mt19937 rng(5);
  std::vector<int8_t> wide = RandomSoft(4 * 200, rng, true), clamped = wide;
  for (int8_t& s : clamped) s = (int8_t)(s > 7 ? 7 : (s < -7 ? -7 : s));
  std::vector<uint8_t> start(64, 64);
  start[0] = 128;
  for (const ViterbiKernelSet* k : {&ViterbiKernelsScalar, &ViterbiKernelsSse3, &ViterbiKernelsSsse3}) {
    const FullRun a = RunFull(k, VITERBI_R12, wide, start, 400), b = RunFull(k, VITERBI_R12, clamped, start, 400);
    EXPECT_EQ(a.decisions, b.decisions) << k->name;
    EXPECT_EQ(a.metrics, b.metrics) << k->name;
  }
}

// Two steps of the reference from the definition: every transition p -> ((p << 1) | u) & 63 with
// X = parity(r & 0x4F), Y = parity(r & 0x6D), r = (p << 1) | u; the better predecessor (the upper one
// on a tie) survives, and state 0 ends each step at 128.
TEST(ViterbiKernels, ReferenceFollowsTheCodeDefinition) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<uint8_t> start(64);
    for (uint8_t& v : start) v = (uint8_t)(100 + rng() % 56);  // no wrap-around in this range
    std::vector<int8_t> soft(4);
    for (int8_t& v : soft) v = (int8_t)((int)(rng() % 15) - 7);
    const FullRun got = RunFull(&ViterbiKernelsScalar, VITERBI_R12, soft, start, 2);
    std::vector<int> m(start.begin(), start.end());
    for (int step = 0; step < 2; ++step) {
      const int x = soft[2 * step], y = soft[2 * step + 1];
      std::vector<int> next(64);
      uint64_t dec = 0;
      for (int s = 0; s < 64; ++s) {
        int metric[2];
        for (int top = 0; top < 2; ++top) {
          const int p = (s >> 1) | (top << 5), r = (p << 1) | (s & 1);
          metric[top] = m[p] + (__builtin_parity(r & 0x4F) ? -x : x) + (__builtin_parity(r & 0x6D) ? -y : y);
        }
        next[s] = metric[1] >= metric[0] ? metric[1] : metric[0];
        dec |= (uint64_t)(metric[1] >= metric[0]) << s;
      }
      EXPECT_EQ(got.decisions[step], dec) << "step " << step;
      for (int s = 0; s < 64; ++s) m[s] = next[s] - (next[0] - 128);
    }
    for (int s = 0; s < 64; ++s) EXPECT_EQ(got.metrics[s], m[s]) << "state " << s;
  }
}
