// Coarse timing on the simulated broadcast: the guard of every DVB-T mode, the fractional carrier
// offset and the symbol start, with the stream's sample counter wrapping inside the block.
#include <math.h>

#include <vector>

#include "AcqFixture.h"
#include "TunerWords.h"
#include "acquisition/CoarseTiming.h"

using namespace acq_test;

namespace {

struct TimingCase {
  const char* mode;
  const char* guard;
  int N, Ng;
};

const TimingCase kCases[] = {
    {"2k", "1/32", 2048, 64},  {"2k", "1/16", 2048, 128},  {"2k", "1/8", 2048, 256},   {"2k", "1/4", 2048, 512},
    {"8k", "1/32", 8192, 256}, {"8k", "1/16", 8192, 512},  {"8k", "1/8", 8192, 1024},  {"8k", "1/4", 8192, 2048},
};

// The first millisecond of the stream comes before the synthesiser settles; the coarse-timing block
// follows it and holds the wrap of the sample counter.
const int kSettle = 16384;
const uint32_t kCounterStart = 4294967296u - kSettle - 4000u;
const double kFs = 64e6 / 7;

}  // namespace

class CoarseTimingTest : public AcqDeviceTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(CoarseTimingTest, FindsGuardFractionalOffsetAndSymbolStart) {
  const TimingCase& c = GetParam();
  const double spacing = kFs / c.N;
  const double cfoCarriers = 0.31;
  // The tuner comes up without gain reduction: a weak channel arrives at a good level at once.
  UseScene(FastScene(TsChannel(c.mode, c.guard, 8, "cfo_hz = " + std::to_string(cfoCarriers * spacing) + "\n", -98),
                     "counter_start = " + std::to_string(kCounterStart) + "\nthermal_noise = off\n"));
  Tune(506.0f, 8);
  PrepareAttempt(c.N);
  std::vector<int16_t> i(kSettle), q(kSettle);
  uint32_t first, word;
  int gain, gap;
  ASSERT_EQ(getOvn(kSettle, i.data(), q.data(), &first, &gain, &word, &gap), 0);
  float dfTu = 0;
  CoarseTiming(&h, &dfTu);
  EXPECT_EQ(h.acq.acqError, 0);
  EXPECT_EQ(h.acq.Ng0, c.Ng);
  EXPECT_NEAR(dfTu, cfoCarriers, 0.02);

  // The next read starts at a symbol, never late (that would take in the next symbol) and early at
  // most inside its guard: the long integrators of the longer guards peak on the guard's plateau.
  ASSERT_EQ(getOvn(8, i.data(), q.data(), &first, &gain, &word, &gap), 0);
  const int symbol = c.N + c.Ng;
  int offset = (int)((first - kCounterStart) % (uint32_t)symbol);
  if (offset > symbol / 2) offset -= symbol;
  EXPECT_LE(offset, 4) << "start " << first;
  EXPECT_GE(offset, -3 * c.Ng / 4) << "start " << first;
}

INSTANTIATE_TEST_SUITE_P(EveryModeAndGuard, CoarseTimingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TimingCase>& p) {
                           return std::string(p.param.mode) + "_" + std::to_string(p.param.N / p.param.Ng);
                         });
