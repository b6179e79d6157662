// The OFDM set-up after acquisition: the mode fields, the oscillator without 32-bit overflow, the
// sample-rate tracking start, the window scan only for the long guards, the table libraries loaded
// by full path and a refused second set-up unwound.
#include <gtest/gtest.h>
#include <math.h>
#include <windows.h>

#include "DemodProcess.h"
#include "OvnNco.h"
#include "TableLibrary.h"
#include "ovn_sta.h"

namespace {

// Expected results for one N and Ng pair. A scanState of 0 expects an allocated window scan, and
// only then is rampLength compared; -1 expects none. applied is an input, handed to ofdmSetup, and
// selects the expected tracking start.
struct SetupCase {
  int N, Ng, guardIndex, scanState, rampLength;
  int applied;
};

class OfdmSetupTest : public ::testing::TestWithParam<SetupCase> {
 protected:
  void SetUp() override {
    sta.Fs = 64e6 / 7;
    sta.fRF = 506e6;
    h.pStaState = &sta;
    h.sinrScaleDefault = 1.0f;
    h.channel.bandwidthMHz = 8;
    h.channel.freq = 506.0f;
  }
  // Also runs after tests that have already destructed the block, so it depends on a repeated
  // ofdmDestruct doing no harm.
  void TearDown() override { ofdmDestruct(&h.hofdm, &h.ce, &h.tps); }
  StaState sta{};
  DemodHandle h{};
};

}  // namespace

TEST_P(OfdmSetupTest, FieldsOfTheFoundModeAndGuard) {
  const SetupCase& c = GetParam();
  h.N = c.N;
  h.Ng = c.Ng;
  const int dc = c.N == 8192 ? -17 : 0;
  ASSERT_EQ(ofdmSetup(&h, dc, -20480.0, -27.0, c.applied, 599665u), 0);
  const OfdmBlock& o = h.hofdm;
  EXPECT_EQ(o.guardIndex, c.guardIndex);
  EXPECT_EQ(o.symbolLength, c.N + c.Ng);
  EXPECT_EQ(o.carriers, c.N == 8192 ? 6817 : 1705);
  EXPECT_EQ(o.tpsCarriers, c.N == 8192 ? 67 : 17);
  EXPECT_EQ(o.ofdmState, 0);
  EXPECT_EQ(o.constellation, 3);
  EXPECT_EQ(o.gapAge, 10);
  EXPECT_EQ(h.agc.gainRegisterFlag, 1);
  EXPECT_EQ(h.dfe.trackingMode, 1);
  // dc x 2^28 / N taken as dc x (2^28 / N); the symbol's phase modulo 2^32.
  EXPECT_EQ(o.ncoDph, dc * (268435456 / c.N));
  float rot[2];
  // A full turn is 2^28, which divides 2^32, so unsigned wrap-around drops only whole turns. With
  // N 8192, Ng 2048 and dc -17 the step is -17 x 32768 = -557056; times 10240 that is -5704253440,
  // beyond 32 bits, or -21.25 turns.
  NcoSinCos((uint32_t)(c.N + c.Ng) * (uint32_t)o.ncoDph, rot, 1);
  EXPECT_EQ(o.symbolRotation[0], rot[0]);
  EXPECT_EQ(o.symbolRotation[1], rot[1]);
  // The same angle in doubles, independent of the integer wrap; the tolerance leaves room for the
  // resolution of NcoSinCos.
  const double turns = (double)(c.N + c.Ng) * o.ncoDph / 268435456.0;
  EXPECT_NEAR(o.symbolRotation[0], cos(2 * M_PI * turns), 2e-3);
  EXPECT_EQ(o.srate.mode, c.applied ? 0 : 2);
  EXPECT_EQ(o.srate.waitDone, c.applied ? 0 : 1);
  EXPECT_EQ(o.scan.vscanState, c.scanState);
  EXPECT_EQ(o.scanAllocated, c.scanState == 0 ? 1 : 0);
  if (c.scanState == 0) {
    EXPECT_EQ(o.scan.rampLength, c.rampLength);
    // The scan positions checked lie symmetrically about zero and scale with N: 2432 in 8K, a
    // quarter of that, 608, in 2K.
    EXPECT_EQ(o.scan.vscanPositions[1], -(c.N == 8192 ? 2432 : 608));
    EXPECT_EQ(o.scan.vscanPositions[20], c.N == 8192 ? 2432 : 608);
  }
  EXPECT_EQ(h.tps.tableLoaded, 1);
  EXPECT_EQ(h.tps.position, -1);
  EXPECT_EQ(h.tps.confirmFrames, 2);
  EXPECT_NE(h.tps.tableMul, nullptr);
  EXPECT_NE(h.ce.pilotRef, nullptr);
  EXPECT_NE(o.srate.weights, nullptr);
  EXPECT_EQ(h.ce.constructed, 1);
  EXPECT_EQ(h.ce.lastFilter, 15);
  EXPECT_EQ(h.ce.blendMode, -2);
  EXPECT_FLOAT_EQ(h.ce.windowTable[h.ce.windowTableSize - 1], 1.0f);
  EXPECT_EQ(o.tt.filterSel, c.guardIndex < 2 ? 2 : 0);
}

// The guard index grows with Ng / N: 1/32 gives 0, 1/8 gives 2 and 1/4 gives 3. The scan is
// expected for 2 and 3 only.
INSTANTIATE_TEST_SUITE_P(Modes, OfdmSetupTest,
                         ::testing::Values(SetupCase{8192, 2048, 3, 0, 2976, 1}, SetupCase{8192, 1024, 2, 0, 3978, 0},
                                           SetupCase{8192, 256, 0, -1, 0, 1}, SetupCase{2048, 64, 0, -1, 0, 1},
                                           SetupCase{2048, 512, 3, 0, 744, 0}));

// A TEST_F on this fixture has no parameter, so N and Ng are set by hand and GetParam must not be
// called.
TEST_F(OfdmSetupTest, ReleaseFreesTheTableLibraries) {
  h.N = 8192;
  h.Ng = 256;
  ASSERT_EQ(ofdmSetup(&h, -17, 0, 0, 1, 0), 0);
  EXPECT_NE(GetModuleHandleA("tbl_8k.dll"), nullptr);
  ofdmDestruct(&h.hofdm, &h.ce, &h.tps);
  // GetModuleHandleA takes no reference, so null here shows that the last one was given back.
  EXPECT_EQ(GetModuleHandleA("tbl_8k.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("tbl003.dll"), nullptr);
  EXPECT_EQ(h.hofdm.constructed, 0);
  EXPECT_EQ(h.ce.constructed, 0);
  EXPECT_EQ(h.tps.tableLoaded, 0);
  ofdmDestruct(&h.hofdm, &h.ce, &h.tps);  // twice is harmless
}

TEST_F(OfdmSetupTest, ASecondSetUpWithoutReleaseIsRefusedAndLeavesTheFirst) {
  h.N = 2048;
  h.Ng = 128;
  ASSERT_EQ(ofdmSetup(&h, 0, 0, 0, 1, 0), 0);
  const vfc32* fft = h.hofdm.fftBuf;
  EXPECT_EQ(ofdmSetup(&h, 0, 0, 0, 1, 0), -1);
  EXPECT_EQ(h.hofdm.fftBuf, fft);
  EXPECT_EQ(h.tps.tableLoaded, 1);
  ofdmDestruct(&h.hofdm, &h.ce, &h.tps);
  // A single destruct unloads both libraries, which shows that the refused call kept no reference
  // of its own.
  EXPECT_EQ(GetModuleHandleA("tbl_2k.dll"), nullptr);
  EXPECT_EQ(GetModuleHandleA("tbl003.dll"), nullptr);
}

TEST(TableLibraries, AMissingLibraryOrExportLoadsNothing) {
  // Starts non-null so that the check below proves the loader clears the pointer on failure.
  FARPROC f = reinterpret_cast<FARPROC>(1);
  EXPECT_EQ(DemodLoadTableLibrary("tbl_none", "getPtr", &f), nullptr);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(DemodLoadTableLibrary("tbl003", "getPtr8k", &f), nullptr);
  // The library exists but lacks that export, so it has to be unloaded again before the loader
  // returns null.
  EXPECT_EQ(GetModuleHandleA("tbl003.dll"), nullptr);
  HMODULE m = DemodLoadTableLibrary("tbl003", "getPtr", &f);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(f, GetProcAddress(m, "getPtr"));
  FreeLibrary(m);
}
