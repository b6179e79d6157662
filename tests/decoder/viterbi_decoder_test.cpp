// The Viterbi decoder on streams coded by the modulator's inner coder: every rate, depunctured by the
// decoder or by the tables, fed in pieces, with noise, in full and reduced mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ViterbiDecoder.h"
#include "coded_stream.h"

namespace {

struct RateCase {
  int rateIndex;  // 1..5
  int depuncture;
};

const RateCase kRates[] = {{1, 0}, {2, 1}, {3, 1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}};
const ViterbiKernelSet* const kFamilies[] = {&ViterbiKernelsScalar, &ViterbiKernelsSse3, &ViterbiKernelsSsse3};

// The soft bits the decoder takes for info bytes at a rate.
std::vector<int8_t> SoftFor(const std::vector<uint8_t>& info, RateCase r, float amplitude, float sigma,
                            std::mt19937& rng) {
  std::vector<int8_t> soft = ToSoft(InnerEncode(info, r.rateIndex - 1), amplitude, sigma, rng);
  return r.depuncture ? soft : DepunctureToHalf(soft, r.rateIndex - 1);
}

// Decodes soft bits fed in pieces of the given sizes (cycled); returns the decoded bits in time
// order.
std::vector<uint8_t> Decode(ViterbiDecoder* d, const std::vector<int8_t>& soft, const std::vector<int>& pieces) {
  std::vector<uint8_t> bits;
  uint8_t packet[204];
  size_t off = 0, k = 0;
  while (off < soft.size()) {
    const int need = d->softBitsNeeded;
    const int len = (int)std::min<size_t>((size_t)pieces[k++ % pieces.size()], soft.size() - off);
    const int used = ViterbiDecodeBlock(soft.data() + off, packet, len, d);
    EXPECT_EQ(used % d->inputUnit, 0);
    EXPECT_LE(len - used, std::max(d->inputUnit - 1, len - need));
    if (used == 0 && soft.size() - off < (size_t)d->inputUnit) break;
    off += (size_t)used;
    if (used == need) {
      const std::vector<uint8_t> b = BitsOf(DeliveryOrder(packet));
      bits.insert(bits.end(), b.begin(), b.end());
    }
  }
  return bits;
}

// The decoded stream is the info stream delayed by delay bits (zeros before the start).
int CountErrors(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& infoBits, int delay, size_t from) {
  int errors = 0;
  for (size_t i = from; i < decoded.size(); ++i) {
    const int src = (int)i - delay;
    const uint8_t want = src < 0 ? 0 : infoBits[(size_t)src];
    errors += decoded[i] != want;
  }
  return errors;
}

}  // namespace

TEST(ViterbiDecoder, DecodesEveryRateBitExactInAnyPieces) {
  std::mt19937 rng(21);
  // Six packets and a little more, so that the punctured rates end on whole periods.
  const std::vector<uint8_t> info = RandomBytes(204 * 6 + 35, rng);
  const std::vector<uint8_t> infoBits = BitsOf(info);
  for (const ViterbiKernelSet* k : kFamilies) {
    for (RateCase r : kRates) {
      SCOPED_TRACE(testing::Message() << k->name << " rate " << r.rateIndex << " depuncture " << r.depuncture);
      const std::vector<int8_t> soft = SoftFor(info, r, 7.0f, 0.0f, rng);
      for (const std::vector<int>& pieces : {std::vector<int>{1 << 20}, std::vector<int>{24, 5, 1000, 3, 77}}) {
        ViterbiDecoder d;
        ViterbiDecodeInitWith(&d, r.rateIndex, nullptr, r.depuncture, 0, k);
        const std::vector<uint8_t> decoded = Decode(&d, soft, pieces);
        ASSERT_EQ(decoded.size(), 6u * 1632);
        EXPECT_EQ(CountErrors(decoded, infoBits, d.delay, 0), 0);
      }
    }
  }
}

// The reduced decoder delivers the same bits with the same delay (its traceback one longer).
TEST(ViterbiDecoder, ReducedDecoderDeliversTheSameBits) {
  std::mt19937 rng(8);
  const std::vector<uint8_t> info = RandomBytes(204 * 5, rng);
  const std::vector<uint8_t> infoBits = BitsOf(info);
  for (const ViterbiKernelSet* k : kFamilies) {
    for (RateCase r : {RateCase{1, 0}, RateCase{2, 1}, RateCase{3, 1}}) {
      SCOPED_TRACE(testing::Message() << k->name << " rate " << r.rateIndex);
      ViterbiDecoder d;
      ViterbiDecodeInitWith(&d, r.rateIndex, nullptr, r.depuncture, 0, k);
      d.mode = 1;
      d.tracebackLength += 1;
      const std::vector<uint8_t> decoded = Decode(&d, SoftFor(info, r, 7.0f, 0.0f, rng), {1 << 20});
      ASSERT_EQ(decoded.size(), infoBits.size());
      EXPECT_EQ(CountErrors(decoded, infoBits, d.delay, 1632), 0);  // past the first packet's warm-up
    }
  }
}

TEST(ViterbiDecoder, CorrectsNoisySoftBits) {
  std::mt19937 rng(2);
  const std::vector<uint8_t> info = RandomBytes(204 * 10, rng);
  const std::vector<uint8_t> infoBits = BitsOf(info);
  for (const ViterbiKernelSet* k : kFamilies) {
    for (RateCase r : {RateCase{1, 0}, RateCase{3, 1}}) {
      const float sigma = r.rateIndex == 1 ? 1.6f : 1.2f;  // raw errors of about 3 % and 0.6 %
      const std::vector<int8_t> soft = SoftFor(info, r, 3.0f, sigma, rng);
      ViterbiDecoder d;
      ViterbiDecodeInitWith(&d, r.rateIndex, nullptr, r.depuncture, 0, k);
      const std::vector<uint8_t> decoded = Decode(&d, soft, {1 << 20});
      EXPECT_EQ(CountErrors(decoded, infoBits, d.delay, 0), 0) << k->name << " rate " << r.rateIndex;
    }
  }
}

// A traceback request is rounded for the punctured rates and clamped so that it fits the decision
// store, also one longer in the reduced decoder.
TEST(ViterbiDecoder, TracebackRequestIsRoundedAndClamped) {
  struct Case {
    int rate, request, depuncture, tb;
  } cases[] = {{1, 0, 0, 38}, {2, -1, 1, 39}, {3, 0, 1, 55}, {4, 0, 0, 200}, {5, 0, 0, 200}, {3, 50, 1, 52},
               {2, 40, 1, 41}, {1, 64, 0, 64}, {1, 500, 0, 199}, {2, 500, 1, 199}, {3, 500, 1, 199},
               {5, 300, 0, 200}};
  for (const Case& c : cases) {
    ViterbiDecoder d;
    ViterbiDecodeInit(&d, c.rate, nullptr, c.depuncture, c.request);
    EXPECT_EQ(d.tracebackLength, c.tb) << "rate " << c.rate << " request " << c.request;
    EXPECT_EQ(d.delay, c.tb + 5);
    EXPECT_LE(d.tracebackLength + (c.rate <= 3 ? 1 : 0), VITERBI_MAX_TRACEBACK);
  }
}
