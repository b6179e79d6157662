// Tune start and per-run clean-up of the demodulator context.
#include "ControlFixture.h"
#include "DVBTAPI.h"
#include "OvnUtil.h"
#include "ovn_sta.h"

// The fields are first set to values a fresh tune must not keep, so the checks show that
// DemodStart itself resets them. The decoder option goes in through the control record, not the
// handle, and must arrive in hChD.
TEST_F(ControlTest, TuneStartPreparesTheContextForAKnownBandwidth) {
  InitWithoutThreads();
  SetCurrentChannel(600.0f, 8);
  ReservedControlRecord rec = {};
  rec.type = 12;
  rec.decoderOption = 5;
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  StaState sta = {};
  sta.nOvn7100CommStatus = 6;
  handle.pStaState = &sta;
  handle.gapFlag = 1;
  handle.hofdm.constructed = 1;
  ASSERT_EQ(DemodStart(&handle, 0), 1);
  EXPECT_EQ(sta.nOvn7100CommStatus, 0u);
  EXPECT_EQ(handle.gapFlag, 0);
  EXPECT_EQ(handle.freqNominalMHz, 600.0f);
  EXPECT_EQ(handle.bandwidthUnknown, 0);
  EXPECT_NEAR(handle.ppmWindow, 686.7f, 0.05f);
  EXPECT_EQ(handle.Vsetp, 100.0f);
  EXPECT_EQ(handle.dcCarrier8k, -17);
  EXPECT_EQ(handle.dcCarrier2k, 0);
  EXPECT_EQ(handle.gr0, -1);
  EXPECT_EQ(handle.hofdm.constructed, 0);
  EXPECT_EQ(handle.demodState, DEMOD_RESET_PENDING);
  EXPECT_EQ(handle.hChD.adaptiveDecoding, 1);
  EXPECT_EQ(handle.hChD.decoderOption, 5);
  ASSERT_EQ(handle.numAttempts, 12);
  const AcqAttempt expected[6] = {{8, 8192, 0.0f},  {8, 8192, -30.0f}, {8, 8192, 30.0f},
                                  {8, 2048, 0.0f},  {8, 2048, -30.0f}, {8, 2048, 30.0f}};
  // The twelve attempts are the same six twice, 8K before 2K and no offset before -30 and 30:
  // attempt 7 is expected[1], 8 MHz, 8192 and -30.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(handle.attempts[i].bandwidthMHz, expected[i % 6].bandwidthMHz) << i;
    EXPECT_EQ(handle.attempts[i].fftSize, expected[i % 6].fftSize) << i;
    EXPECT_EQ(handle.attempts[i].ppmOffset, expected[i % 6].ppmOffset) << i;
  }
}

// Zero and an unsupported width such as 5 are treated alike. The 24 attempts are two passes over
// two FFT sizes, two bandwidths and three offsets.
TEST_F(ControlTest, TuneStartWithAnUnknownBandwidthSearchesEightAndSeven) {
  InitWithoutThreads();
  for (int bw : {0, 5}) {
    SetCurrentChannel(474.0f, bw);
    // The second round reuses the handle, so the attempt list has to be rebuilt, not extended, for
    // the count to stay 24.
    DemodStart(&handle, 0);
    EXPECT_EQ(handle.bandwidthUnknown, 1);
    EXPECT_EQ(handle.channel.bandwidthMHz, 8);
    ASSERT_EQ(handle.numAttempts, 24);
    const int bws[12] = {8, 8, 8, 7, 7, 7, 8, 8, 8, 7, 7, 7};
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(handle.attempts[i].bandwidthMHz, bws[i % 12]) << i;
      // Attempt 21 has i % 12 = 9, which gives 7 MHz and 2048.
      EXPECT_EQ(handle.attempts[i].fftSize, i % 12 < 6 ? 8192 : 2048) << i;
    }
  }
}

TEST_F(ControlTest, OnlyANewTuneStartsNewLogFiles) {
  InitWithoutThreads();
  SetCurrentChannel(474.166f, 8);
  // A non-zero count serves as the marker: it survives a start with fromRun 1 and is cleared by
  // one with fromRun 0.
  handle.logSettings.fineCount = 5;
  DemodStart(&handle, 1);  // re-acquisition after a loss keeps the files
  EXPECT_EQ(handle.logSettings.fineCount, 5u);
  DemodStart(&handle, 0);
  EXPECT_EQ(handle.logSettings.fineCount, 0u);
}

TEST_F(ControlTest, AdaptiveDecodingFollowsTheControlBlockWithoutAGpuTask) {
  InitWithoutThreads();
  SetCurrentChannel(506.0f, 8);
  ReservedControlRecord rec = {};
  rec.type = 10;
  rec.adaptiveDecoding = 0;
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  DemodStart(&handle, 0);
  EXPECT_EQ(handle.hChD.gpuTask, 0);
  EXPECT_EQ(handle.hChD.adaptiveDecoding, 0);
}

// The first call must null the pointers and clear the flag, because the second one relies on them
// to find nothing left to free.
TEST_F(ControlTest, RunCleanUpReleasesTheGainBuffersAndMayRunTwice) {
  InitWithoutThreads();
  ASSERT_EQ(OvnAlloc((void**)&handle.agcBufI, 32768 * sizeof(int16_t)), 1);
  ASSERT_EQ(OvnAlloc((void**)&handle.agcBufQ, 32768 * sizeof(int16_t)), 1);
  handle.agcBufAllocated = 1;
  handle.spurs[1].constructed = 1;
  DemodDestruct(&handle);
  EXPECT_EQ(handle.agcBufI, nullptr);
  EXPECT_EQ(handle.agcBufQ, nullptr);
  EXPECT_EQ(handle.agcBufAllocated, 0);
  EXPECT_EQ(handle.spurs[1].constructed, 0);
  DemodDestruct(&handle);
  EXPECT_EQ(handle.agcBufAllocated, 0);
}

TEST_F(ControlTest, AGainSetPointOfZeroOrBelowKeepsTheDefault) {
  InitWithoutThreads();
  SetCurrentChannel(506.0f, 8);
  // The handle and the control record carry over between rounds; 150 comes last so that the 100
  // expected for 0 and -5 cannot be hidden by an earlier stored value.
  for (int mv : {0, -5, 150}) {
    ReservedControlRecord rec = {};
    rec.type = 22;
    rec.gainSetpointMv = mv;
    OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
    DemodStart(&handle, 0);
    EXPECT_EQ(handle.Vsetp, mv > 0 ? (float)mv : 100.0f) << mv;
  }
}
