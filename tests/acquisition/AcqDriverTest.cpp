// The acquisition driver and its steps against the simulated tuner: the gain-verification pair, the
// set-up an entry reuses, the mode detection cut short by gaps or by the tuner, and failures of
// the tuner link at any step, which never end in a lock.
#include <string>
#include <vector>

#include "AcqFixture.h"
#include "DVBTAPI.h"
#include "DemodAlloc.h"
#include "DemodProcess.h"
#include "acquisition/AcqStart.h"
#include "acquisition/ModeDetect.h"
#include "frontend/Agc.h"

using namespace acq_test;

namespace {

// Gain reductions of the gain words written, in order.
std::vector<int> GainsWritten() {
  std::vector<int> gains;
  for (const std::string& w : tap::Writes()) {
    // Only entries with one of these two prefixes can carry a gain word; the hex value starts
    // right after the five characters.
    if (w.compare(0, 5, "W 09=") != 0 && w.compare(0, 5, "W 29=") != 0) continue;
    const uint32_t v = (uint32_t)strtoul(w.c_str() + 5, nullptr, 16);
    // A value whose low nibble is not 1 is no gain word and is skipped.
    if ((v & 0xF) != 1) continue;
    const uint32_t gset = (v >> 4) & 0x3FF;
    // Bits 0 to 5 of the ten-bit field count directly, bit 8 is worth 19 and bit 9 is worth LNAgr.
    // The value 0x1051 has the field 0x105, so it gives 5 + 19 = 24.
    gains.push_back((int)(gset & 0x3F) + 19 * (int)((gset >> 8) & 1) + g_StaState.LNAgr * (int)((gset >> 9) & 1));
  }
  return gains;
}

// Counts lines, not occurrences: a fragment repeated within one line still adds only 1.
int Count(const std::vector<std::string>& lines, const std::string& fragment) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(fragment) != std::string::npos;
  return n;
}

// Vendor requests that write bridge register reg.
tap::IoctlMatch WritesRegister(int reg) {
  return [reg](DWORD ioctl, const uint8_t* rec) { return tap::IsVendor(ioctl, rec) && rec[5] == 0x41 && rec[6] == reg; };
}

}  // namespace

class AcqDriverTest : public AcqDeviceTest {};

TEST_F(AcqDriverTest, GainVerificationPairBeforeEveryWindow) {
  // With a starting reduction gr0 the second word is gr0 itself and the first lies one step away
  // (30 gives 29, then 30); -1 gives the pair 80 and 40.
  struct Case {
    int gr0, first, second;
  } cases[] = {{-1, 80, 40}, {0, 1, 0}, {30, 29, 30}};
  UseScene(FastScene(TsChannel("8k", "1/32")));
  Tune(506.0f, 8);
  PrepareAttempt(8192);
  h.Fs = 64e6 / 7;
  ASSERT_TRUE(DemodAllocZero(&h.agcBufI, 32768) && DemodAllocZero(&h.agcBufQ, 32768));
  h.agcBufAllocated = 1;
  for (const Case& c : cases) {
    // The record is released and the tap reset per case, since g[0] and g[1] below must be the
    // first gain words of this acqStart.
    acqDestruct(&h.acq);
    tap::Reset();
    EXPECT_EQ(acqStart(&h, h.agcBufI, h.agcBufQ, -17, -800, 800, 0, c.gr0), 0) << c.gr0;
    const std::vector<int> g = GainsWritten();
    ASSERT_GE(g.size(), 2u);
    EXPECT_EQ(g[0], c.first) << c.gr0;
    EXPECT_EQ(g[1], c.second) << c.gr0;
    // 8192 * 800e-6 * 506 / (64 / 7) is 362.7, rounded up to 363. PrepareAttempt left 368 from its
    // wider window, so acqStart must have used its own limits.
    EXPECT_EQ(h.acq.cfoRange, 363) << "half window of 800 ppm at 506 MHz in 8K carriers";
  }
}

TEST_F(AcqDriverTest, TheFirstEntryUsesTheSetUpOfTheReset) {
  UseScene(FastScene(TsChannel("8k", "1/16", 8, "cn_db = 30\n")));
  Tune(506.0f, 8);
  EXPECT_EQ(DemodProcessAcquire(&h), 1);
  EXPECT_EQ(h.demodState, DEMOD_ACQUIRED);
  const std::vector<std::string> log = LogLines();
  EXPECT_EQ(Count(log, "ACQ:     verification with"), 1);
  EXPECT_EQ(Count(log, "DVBTdem: OFDM acquisition(#0): N=8192 GI=1/16"), 1);
}

TEST_F(AcqDriverTest, A2kSignalMovesThe2kEntriesFirstAndOnlyRebuildsForN) {
  UseScene(FastScene(TsChannel("2k", "1/8", 8, "cn_db = 30\n")));
  Tune(506.0f, 8);
  EXPECT_EQ(DemodProcessAcquire(&h), 1);
  // Six entries remain, against the twelve that stay when the mode detection decides nothing.
  EXPECT_EQ(h.numAttempts, 6);
  EXPECT_EQ(h.attempts[0].fftSize, 2048);
  const std::vector<std::string> log = LogLines();
  EXPECT_EQ(Count(log, "ACQ:     N->2048 0->dc"), 1);
  EXPECT_EQ(Count(log, "ACQ:     verification with"), 1) << "no new tuning for the new N";
  EXPECT_EQ(Count(log, "DVBTdem: OFDM acquisition(#0): N=2048 GI=1/8"), 1);
}

TEST_F(AcqDriverTest, AFailedTunerLinkIsAFailureOfTheAcquisition) {
  UseScene(FastScene(TsChannel("8k", "1/32")));
  Tune(506.0f, 8);
  // Armed after Tune, which asserts that the tuner initialises, so the link fails only once the
  // acquisition is running.
  tap::Fail(tap::Call::Ioctl, -1, ERROR_GEN_FAILURE, tap::IsVendor);
  EXPECT_EQ(DemodProcessAcquire(&h), 4);
  EXPECT_EQ(h.demodState, DEMOD_RESET_PENDING);
  EXPECT_TRUE(Logged("CheckAgcFailures: STA communication error"));
  EXPECT_EQ(h.agcBufAllocated, 0);
}

TEST_F(AcqDriverTest, AProgrammingStepFailingAfterTheSearchIsNoLock) {
  UseScene(FastScene(TsChannel("8k", "1/32", 8, "cn_db = 30\n")));
  Tune(506.0f, 8);
  // The matcher picks out writes of one register, so the earlier steps still work; the Ccont line
  // below shows that the search was reached.
  tap::Fail(tap::Call::Ioctl, -1, ERROR_GEN_FAILURE, WritesRegister(0x12));  // the sync period
  EXPECT_EQ(DemodProcessAcquire(&h), 4);
  EXPECT_NE(h.demodState, DEMOD_ACQUIRED);
  EXPECT_TRUE(Logged("ACQ:     Ccont("));
  EXPECT_FALSE(Logged("DVBTdem: OFDM acquisition(#"));
}

TEST_F(AcqDriverTest, ModeDetectionCutShortByGapsDecidesNothing) {
  std::string drops = "drop = ";
  // Builds "40:1, 60:1, ... 5980:1, "; the loop stops short of 6000 so that the last entry can end
  // the line without a comma.
  for (int p = 40; p < 6000; p += 20) drops += std::to_string(p) + ":1, ";
  drops += "6000:1\n";
  UseScene(FastScene(TsChannel("2k", "1/32"), drops));
  Tune(506.0f, 8);
  PrepareAttempt(8192);
  BwModeDetect(&h, 1);
  EXPECT_TRUE(Logged("modeDet: stream gaps in every try => no decision"));
  // The scene is 2K, yet the table must keep all its entries with 8K in front.
  EXPECT_EQ(h.numAttempts, 12);
  EXPECT_EQ(h.attempts[0].fftSize, 8192);
  EXPECT_EQ(h.modeDetAllocated, 0);
}

TEST_F(AcqDriverTest, ModeDetectionFreesItsBuffersAfterATunerFailure) {
  UseScene(FastScene(TsChannel("8k", "1/32")));
  Tune(506.0f, 8);
  PrepareAttempt(8192);
  tap::Fail(tap::Call::Read, -1, ERROR_GEN_FAILURE);
  BwModeDetect(&h, 1);
  EXPECT_EQ(h.modeDetAllocated, 0);
  EXPECT_EQ(h.acq.acqError, ACQ_ERR_COMM);
  EXPECT_TRUE(Logged("BwModeDetect: nOvn7100CommStatus -> status:"));
}
