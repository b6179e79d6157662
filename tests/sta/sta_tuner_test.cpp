// The tuner API and the programming operations against the simulated device: register traces of
// the lifecycle, synthesiser words, gain words, transfers with retries and recovery, settings.
#include <io.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "OvnLog.h"
#include "ovn_sta_usb_io.h"
#include "sta_fixture.h"

using namespace sta_test;
using Lines = std::vector<std::string>;

namespace {

// Bare names are driver calls, "R" is a register read and "W rr=vvvvvv" a register write.
// SettingsFromRegistryAndIniFile picks the writes to registers 5 and 2 by their position, first
// and fourth among the writes, so a change of order here has to be followed there.
const Lines kBringUp = {"SetIf 1", "FnAddr", "FnAddr", "R 00", "W 05=00000C", "W 09=00000E", "W 00=000200",
                        "W 02=004801"};
// Three tuner words, two sampling words, then two RF words. 506 MHz x 4 = 2024 MHz = 96 MHz x (21
// + 250/3000), so the last word carries 0x15 and 0x0FA, and the AFC value in the word before it is
// 0.
const Lines kTune506 = {"W 07=0000A5", "W 09=28BB85", "W 09=05F480", "W 04=049249",
                        "W 03=01D907", "W 09=000003", "W 09=150FA2"};
// Suspend(1) and Exit both have to produce this trace: receiving and the stream end before the
// low-power words are written.
const Lines kLowPower = {"W 08=006280", "StopRx", "StreamStop", "W 09=063000", "W 09=00800E", "W 03=091300",
                         "W 05=000004"};

Lines Join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

class TunerTest : public DeviceTest {};

// The steps run in order on one device, each from the state its predecessor left. A restart on a
// running stream needs only StopRx before tuning; after a suspend has stopped the stream there is
// nothing to stop, but BufSize and StreamStart must be sent again.
TEST_F(TunerTest, LifecycleRegisterTraces) {
    struct Step {
        const char* name;
        uint32_t (*run)();
        Lines trace;
        int apiState;
    } steps[] = {
        {"Init", [] { return ovn_sta_Init(0, 506.0f); },
         Join({kBringUp, kTune506, {"BufSize", "StreamStart", "StartRx", "W 08=006280"}}), 1},
        {"Restart", [] { return ovn_sta_Restart(0, 506.0f); },
         Join({{"StopRx"}, kTune506, {"StartRx", "W 08=006280"}}), 1},
        {"Suspend", [] { return ovn_sta_Suspend(1); }, kLowPower, 2},
        {"Resume", [] { return ovn_sta_Resume(1); }, kBringUp, 3},
        {"Restart after resume", [] { return ovn_sta_Restart(0, 506.0f); },
         Join({kTune506, {"BufSize", "StreamStart", "StartRx", "W 08=006280"}}), 1},
        {"Exit", [] { return ovn_sta_Exit(); }, kLowPower, 1},
    };
    for (const Step& s : steps) {
        tap::Reset();
        EXPECT_EQ(s.run(), 0u) << s.name;
        EXPECT_EQ(tap::Trace(), s.trace) << s.name;
        EXPECT_EQ(g_StaState.nApiState, s.apiState) << s.name;
    }
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, 0u);
    EXPECT_EQ(g_attaches, 2);
    // RF and Fs are programmed before the stream exists: nothing counts as queued.
    EXPECT_EQ(g_StaState.nQueuedPacketsAtRfSet, 0u);
    EXPECT_EQ(g_StaState.nQueuedPacketsAtFsSet, 0u);  // first open and the resume after a stop with the device attached
}

TEST_F(TunerTest, SuspendForTheOsHoldsBackTheAttachReport) {
    // InitDvbt must leave an empty trace behind: the whole trace is compared below without a reset
    // in between, and several other tests count on the same.
    InitDvbt();
    ASSERT_EQ(g_attaches, 1);
    ASSERT_EQ(ovn_sta_Suspend(0), 0u);
    EXPECT_EQ(tap::Trace(), Lines{"W 08=006280"});  // the chip layer is only closed
    // Resume(1) raises the attach count to 2 in the lifecycle test; this form must not, because
    // the application was never told of a detach. The restart then proves the device usable.
    ASSERT_EQ(ovn_sta_Resume(0), 0u);
    EXPECT_EQ(g_attaches, 1);
    EXPECT_EQ(ovn_sta_Restart(0, 506.0f), 0u);
}

// With the device attached and its registers set up, another bring-up only selects the alternate
// setting: it neither waits for an attach that already happened nor closes the device.
TEST_F(TunerTest, SecondBringUpOnlySelectsTheAlternateSetting) {
    InitDvbt();
    EXPECT_EQ(ovn_sta_7100_Init(2, g_StaState.pfnAppAttach, g_StaState.pfnAppDetach, ovn_sta_CommErrorCallback), 0u);
    Lines trace = tap::Trace();  // a device found streaming is stopped first
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "SetIf 2");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "FnAddr"), 0);
    EXPECT_TRUE(tap::Writes().empty());
    EXPECT_EQ(tap::Count(tap::Call::Create), 0);
    EXPECT_EQ(g_attaches, 1);
    EXPECT_EQ(ovn_sta_Restart(0, 506.0f), 0u);
}

// getOvn has to be asked before the first successful start. Both refusals must come before buffers
// are allocated and before the driver is opened, and the valid start at the end shows that they
// leave nothing behind that blocks it.
TEST_F(TunerTest, RefusedStandardsTouchNoHardware) {
    int16_t I[16], Q[16];
    uint32_t first, word;
    int gain, gap;
    EXPECT_EQ(getOvn(16, I, Q, &first, &gain, &word, &gap), 2);  // no tune, no stream
    EXPECT_EQ(ovn_sta_Init(9, 506.0f), STA_ERR_STANDARD);
    EXPECT_EQ(ovn_sta_Init(STA_DVBT_5MHZ, 506.0f), uint32_t(STA_ERR_COMM));
    EXPECT_EQ(g_StaState.bBuffersAllocated, 0);
    EXPECT_EQ(tap::Count(tap::Call::Create) + tap::Count(tap::Call::Ioctl), 0);
    EXPECT_EQ(ovn_sta_Init(0, 506.0f), 0u);
    EXPECT_EQ(g_StaState.bBuffersAllocated, 1);
}

// The band follows the RF, not the standard: the gain test reaches band 0 with standard 0 at 100
// MHz. Bands 0 and 1 allow a gain reduction of up to 102, bands 2 and 3 only 85.
TEST_F(TunerTest, StandardsSelectTunerWordsAndBands) {
    struct {
        uint32_t standard;
        float rf;
        Lines tuner;
        int band;
        int GRmax;
    } cases[] = {
        {0, 470.0f, {"W 07=0000A5", "W 09=28BB85", "W 09=05F480"}, 2, 85},
        {1, 469.0f, {"W 07=0000A5", "W 09=28BB85", "W 09=05B440"}, 2, 85},
        {2, 600.0f, {"W 07=0000A5", "W 09=28BB85", "W 09=057480"}, 2, 85},
        {6, 300.0f, {"W 07=0000A5", "W 09=28BB85", "W 09=057440"}, 2, 85},
        {4, 100.0f, {"W 07=000005", "W 09=28BB85", "W 09=042420"}, 0, 102},
        {5, 200.0f, {"W 07=000005", "W 09=28BB85", "W 09=04F440"}, 1, 102},
        {7, 1500.0f, {"W 07=000434", "W 09=28BB85", "W 09=24A480"}, 3, 85},
    };
    InitDvbt();
    for (const auto& c : cases) {
        tap::Reset();
        ASSERT_EQ(ovn_sta_Restart(c.standard, c.rf), 0u) << c.standard;
        Lines w = tap::Writes();
        // Fatal on purpose: with fewer than three writes the slice below would run past the end of
        // the vector.
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(Lines(w.begin(), w.begin() + 3), c.tuner) << c.standard;
        EXPECT_EQ(g_StaState.nBand, c.band) << c.rf;
        EXPECT_EQ(g_StaState.GRmax, c.GRmax) << c.rf;
    }
    tap::Reset();
    EXPECT_EQ(ovn_sta_Restart(STA_CMMB, 506.0f), uint32_t(STA_ERR_HW));  // no tuner set-up for CMMB
    EXPECT_TRUE(tap::Writes().empty());
}

// Synthesiser frequency that the RF words program, from the words as the tuner reads them.
double SynthHz(const Lines& w) {
    unsigned afc = 0, rf = 0;
    sscanf(w[0].c_str(), "W 09=%x", &afc);
    sscanf(w[1].c_str(), "W 09=%x", &rf);
    // One unit of F is 96 MHz / 3000 = 32 kHz and one unit of A is 1/4096 of that, 7.8125 Hz. The
    // low hex digit of both words is not part of the value. For 0x008003 and 0x151062, N = 21, F =
    // 262 and A = 2048, which gives 2024.4 MHz = 4 x 506.1 MHz.
    double N = rf >> 16, F = (rf >> 4) & 0xFFF, A = afc >> 4;
    return 96e6 * (N + (F + A / 4096.0) / 3000.0);
}

// The factor between RF and synthesiser depends on the band: 4 at 506 MHz, 16 at 200 MHz, 32 at
// 100 MHz and 2 at 1500 MHz. In the last row the offset of -450 kHz cancels the real IF, so 3000
// MHz = 96 MHz x (31 + 750/3000) gives 0x1F and 0x2EE.
TEST_F(TunerTest, RfSynthesiserWords) {
    struct {
        uint32_t standard;
        float rf;
        double dfRF;
        Lines words;
    } cases[] = {
        {0, 506.0f, 0, {"W 09=000003", "W 09=150FA2"}},
        {0, 506.0f, 100000, {"W 09=008003", "W 09=151062"}},
        {4, 100.0f, 0, {"W 09=000003", "W 09=215AA2"}},  // real IF adds 450 kHz: 100.45 MHz x 32
        {6, 200.0f, 0, {"W 09=000003", "W 09=213E82"}},
        {7, 1500.0f, -450000, {"W 09=000003", "W 09=1F2EE2"}},
    };
    InitDvbt();
    for (const auto& c : cases) {
        ASSERT_EQ(ovn_sta_Restart(c.standard, c.rf), 0u);
        // The restart has already written RF words of its own; they are dropped so that only those
        // of SetRF are compared.
        tap::Reset();
        ASSERT_EQ(ovn_sta_SetRF(c.dfRF), 0u);
        EXPECT_EQ(tap::Writes(), c.words) << c.rf << " " << c.dfRF;
        EXPECT_EQ(g_StaState.bRfPending, 1);
    }
}

// An RF a fraction of a hertz below a whole fraction step still gets a word within one AFC step of it
// (splitting a truncated floating-point remainder would give an AFC value of 4096, kept as 0: 32 kHz off).
TEST_F(TunerTest, RfWordsNearFractionStepsStayWithinOneAfcStep) {
    // The first target x 4 lies just under 96 MHz x (21 + 6/3000). F = 5 with A = 4095 is within
    // the limits below, and so is F = 6 with A = 0, but F = 5 with A = 0 is 32 kHz low.
    const double targets[] = {504047999.99999994, 504119999.99999994, 504183999.99999994, 504255999.99999994,
                              506000000.0,        506007812.5,        506031999.9999999,  858123456.789};
    InitDvbt();
    for (double target : targets) {
        tap::Reset();
        ASSERT_EQ(ovn_sta_SetRF(target - 506e6), 0u);
        // Exact comparison works because every target is within a factor of two of 506 MHz: the
        // subtraction above is then exact in a double, and adding the nominal RF back restores the
        // target bit for bit.
        ASSERT_EQ(g_StaState.fRFProgrammed, target);
        Lines w = tap::Writes();
        ASSERT_EQ(w.size(), 2u);
        double err = SynthHz(w) - target * 4;
        // The limits are lopsided because the words round down: the result may lie almost one AFC
        // step below the target, but above it only by floating-point noise.
        EXPECT_LE(err, 1e-3) << std::fixed << target;
        EXPECT_GT(err, -7.8125) << std::fixed << target;
    }
}

TEST_F(TunerTest, SamplingSynthesiserWords) {
    struct {
        uint32_t standard;
        double dFs;
        Lines initWords, retuneWords;
    } cases[] = {
        {0, 0, {"W 04=049249", "W 03=01D907"}, {"W 04=049249", "W 03=01C907"}},
        {1, 0, {"W 04=000000", "W 03=019807"}, {"W 04=000000", "W 03=018807"}},
        {2, 0, {"W 04=092492", "W 03=015A0B"}, {"W 04=092492", "W 03=014A0B"}},
        {6, 0, {"W 04=061862", "W 03=015C0B"}, {"W 04=061862", "W 03=014C0B"}},
    };
    InitDvbt();
    for (const auto& c : cases) {
        ASSERT_EQ(ovn_sta_Restart(c.standard, 506.0f), 0u);
        // Form 1 is what a full tune writes, as in kTune506; form 0 is the retune. The two differ
        // only in bit 0x1000 of register 3.
        for (int form = 1; form >= 0; --form) {
            tap::Reset();
            ASSERT_EQ(ovn_sta_SetFs(c.dFs, form), 0u);
            EXPECT_EQ(tap::Writes(), form ? c.initWords : c.retuneWords) << c.standard;
            EXPECT_EQ(g_StaState.bFsPending, 1);
        }
    }
    ASSERT_EQ(ovn_sta_Restart(0, 506.0f), 0u);
    // About 0.07 Hz below the nominal 64/7 MHz: FsProgrammed holds the rate the words really
    // produce, not the one requested.
    EXPECT_NEAR(g_StaState.FsProgrammed, 9142857.0747, 1e-3);
}

TEST_F(TunerTest, SynthesiserValuesOutOfRangeWriteNothing) {
    InitDvbt();
    // A successful call leaves its flag at 1, so both are cleared first; otherwise a flag left
    // over from the bring-up could not be told from one set by a refused call.
    g_StaState.bRfPending = g_StaState.bFsPending = 0;
    EXPECT_EQ(ovn_sta_SetRF(-490e6), uint32_t(STA_ERR_COMM));  // 16 MHz x 4 is below 96 MHz: no integer
    EXPECT_EQ(ovn_sta_SetFs(-9e6, 0), uint32_t(STA_ERR_COMM));  // integer word 0
    EXPECT_EQ(ovn_sta_SetFs(150e6, 0), uint32_t(STA_ERR_COMM));  // integer word above 31
    EXPECT_TRUE(tap::Writes().empty());
    EXPECT_EQ(g_StaState.bRfPending, 0);
    EXPECT_EQ(g_StaState.bFsPending, 0);
}

// The word is 0x020001 plus the baseband share x 16, with 0x2000 for the LNA and 0x1000 for the
// mixer. In band 2 the LNA takes 7 and the mixer 19, so 85 leaves 59 = 0x3B and gives 0x0233B1.
// Strength is the clamped reduction as a truncated percentage of GRmax: 35 x 100 / 85 = 41, and 46
// x 100 / 102 = 45 in band 0.
TEST_F(TunerTest, GainReductionWordsAtBandThresholds) {
    struct {
        float rf;
        int gr, select;
        const char* word;
        int strength, lna, mixer;
    } cases[] = {
        {506.0f, 34, 1, "W 09=020221", 40, 0, 0},   // band 2: baseband only
        {506.0f, 35, 1, "W 09=0221C1", 41, 1, 0},   // LNA on: 28 | 0x200
        {506.0f, 65, 1, "W 09=0223A1", 76, 1, 0},
        {506.0f, 66, 1, "W 09=023281", 77, 1, 1},   // mixer on: 40 | 0x300
        {506.0f, 99, 0, "W 29=0233B1", 100, 1, 1},  // clamped to 85, through register 0x29
        {506.0f, -4, 1, "W 09=020001", 0, 0, 0},
        {100.0f, 46, 1, "W 09=0202E1", 45, 0, 0},   // band 0: LNA 24 dB, thresholds 47 and 83
        {100.0f, 47, 1, "W 09=022171", 46, 1, 0},
        {100.0f, 83, 1, "W 09=023281", 81, 1, 1},
    };
    InitDvbt();
    for (const auto& c : cases) {
        ASSERT_EQ(ovn_sta_Restart(0, c.rf), 0u);
        tap::Reset();
        ASSERT_EQ(setgr(c.gr, c.select), 0u);
        EXPECT_EQ(tap::Writes(), Lines{c.word}) << c.rf << " " << c.gr;
        EXPECT_EQ(g_StaState.nSignalStrength, c.strength) << c.gr;
        EXPECT_EQ(g_StaState.bLnaOn, c.lna) << c.gr;
        EXPECT_EQ(g_StaState.bMixerOn, c.mixer) << c.gr;
        EXPECT_EQ(g_StaState.nPendingGainWord, int(g_StaState.gset));
    }
}

// The figure depends on the thresholds of the tuned band, hence the bring-up first. x is the
// reduction left for the baseband: 50 - 7 = 43 with the LNA on, 80 - 7 - 19 = 54 with the mixer as
// well, and only the part above 25 adds noise. Below the LNA threshold of 35 the figure stays
// flat.
TEST_F(TunerTest, NoiseFigureBySegment) {
    InitDvbt();
    EXPECT_FLOAT_EQ(grNoiseFigure(10), 4.5f);
    EXPECT_NEAR(grNoiseFigure(34), 4.5f, 1e-6);
    EXPECT_NEAR(grNoiseFigure(50), 9.5f + 18 * 0.4211f, 1e-4);   // LNA on, x = 43 above the knee 25
    EXPECT_NEAR(grNoiseFigure(80), 20.0f + 29 * 0.7353f, 1e-4);  // mixer on, x = 54
}

TEST_F(TunerTest, DcTrackingSyncAndLed) {
    InitDvbt();
    EXPECT_EQ(ovn_sta_SetDCTrackTime(5), 0u);
    EXPECT_EQ(ovn_sta_SetSyncPeriod(8192 + 256), 0u);
    EXPECT_EQ(ovn_sta_SetSyncSampleNum(0x12345678), 0u);
    EXPECT_EQ(ovn_sta_SetLockLED(1), 0u);
    // 5 sits above the low hex digit of 0x200056, and 8448 = 0x2100 goes out with bit 0x800000
    // set. The sample number is split, low half to 0x13 and high half to 0x14. The LED adds 0x400
    // to the word 0x6280 that the bring-up left in register 8.
    EXPECT_EQ(tap::Writes(), (Lines{"W 09=200056", "W 12=802100", "W 13=005678", "W 14=001234", "W 08=006680"}));
    EXPECT_EQ(g_StaState.nSyncSampleNum, 0x12345678u);
}

TEST_F(TunerTest, SyncSampleNumberNearTheWrapIsDeferred) {
    InitDvbt();
    const uint32_t limit = g_StaState.nWrapLimit;
    EXPECT_EQ(limit, uint32_t(0u - 274286u));  // 0.03 s of 64/7 MHz
    struct {
        uint32_t s;
        int period;
    } cases[] = {{limit + 1, 0}, {0xFFFFFFFFu, 0}, {limit + 1, 8448}, {limit + 5000, 300000}};
    // For limit + 1 with no period set, 1024 is used: the wrap is 274285 samples away, so 268
    // periods (274432) are needed and the deferred number is 147. One period less would still be
    // above the limit.
    for (const auto& c : cases) {
        g_StaState.nSyncPeriod = c.period;
        tap::Reset();
        EXPECT_EQ(ovn_sta_SetSyncSampleNum(c.s), 0u);
        EXPECT_TRUE(tap::Writes().empty());
        uint32_t period = c.period ? uint32_t(c.period) : 1024u;
        uint32_t t = g_StaState.nDeferredSyncSampleNum;
        EXPECT_LE(t, limit);                  // past the wrap-around
        EXPECT_GT(t - period, limit);         // by the fewest whole periods
        // Unsigned subtraction yields the true advance across the wrap, so this also holds for
        // periods that do not divide 2^32, such as 8448.
        EXPECT_EQ((t - c.s) % period, 0u);
        EXPECT_EQ(g_StaState.nSyncPeriod, int(period));
    }
    tap::Reset();
    EXPECT_EQ(ovn_sta_SetSyncSampleNum(limit), 0u);
    EXPECT_EQ(tap::Writes().size(), 2u);
}

// A tuner state without a sample rate (wrap limit 0, as before the first initialisation) has no
// position to defer to: refused at once, where the search for one used to go round without end.
TEST_F(TunerTest, SyncSampleNumberWithoutSampleRateIsRefused) {
    InitDvbt();
    struct {
        uint32_t limit, s;
        int period;
    } cases[] = {{0, 1, 0}, {0, 0x12345678, 8448}, {0, 0xFFFFFFFFu, 1024}, {1000, 0x80000000u, 8448}};
    for (const auto& c : cases) {
        g_StaState.nWrapLimit = c.limit;
        g_StaState.nSyncPeriod = c.period;
        // A marker value: a refused call must leave an earlier deferred number alone. The last row
        // covers a limit that is not zero but smaller than one period.
        g_StaState.nDeferredSyncSampleNum = 7;
        tap::Reset();
        EXPECT_EQ(ovn_sta_SetSyncSampleNum(c.s), uint32_t(STA_ERR_COMM)) << c.s;
        EXPECT_TRUE(tap::Writes().empty());
        EXPECT_EQ(g_StaState.nDeferredSyncSampleNum, 7u);
    }
    g_StaState.nWrapLimit = 0;
    tap::Reset();
    EXPECT_EQ(ovn_sta_SetSyncSampleNum(0), 0u);  // at the limit: written
    EXPECT_EQ(tap::Writes().size(), 2u);
}

// Passed to tap::Fail so that reads and stream calls neither fail nor use up the failure count.
// IsVendor is tested first, so the record byte is looked at only for vendor transfers.
bool IsRegisterWrite(DWORD ioctl, const uint8_t* rec) { return tap::IsVendor(ioctl, rec) && rec[5] == 0x41; }

// One pass is three attempts. When all fail, the stream is stopped, two resets are sent, the
// stream is started again and a second pass follows. Six failures use up both passes; four leave
// the second attempt of the second pass to succeed.
TEST_F(TunerTest, TransferRetriesThenPortRecoveryThenFailure) {
    InitDvbt();
    tap::Fail(tap::Call::Ioctl, 6, ERROR_GEN_FAILURE, IsRegisterWrite);
    EXPECT_EQ(ovn_sta_7100_SetRegister(7, 0x12), 1u);
    const std::string w = "W 07=000012";
    EXPECT_EQ(tap::Trace(), (Lines{w, w, w, "StreamStop", "Reset", "Reset", "StreamStart", w, w, w}));
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, uint32_t(STA_COMM_HW));

    // Cleared by hand so that the final check shows the recovered write does not report an error
    // of its own.
    g_StaState.nOvn7100CommStatus = 0;
    tap::Reset();
    tap::Fail(tap::Call::Ioctl, 4, ERROR_GEN_FAILURE, IsRegisterWrite);
    // Only 24 bits reach the register: 0x1FFFFFF goes out as FFFFFF.
    EXPECT_EQ(ovn_sta_7100_SetRegister(0x13, 0x1FFFFFF), 0u);  // the second pass gets through
    EXPECT_EQ(tap::Trace(), (Lines{"W 13=FFFFFF", "W 13=FFFFFF", "W 13=FFFFFF", "StreamStop", "Reset", "Reset",
                                   "StreamStart", "W 13=FFFFFF", "W 13=FFFFFF"}));
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, 0u);
}

// ERROR_FILE_NOT_FOUND means the device is gone, so the write is tried once and not repeated,
// unlike ERROR_GEN_FAILURE. The result tells the cases apart: 1 for a transfer that failed, 2 for
// a call refused because no device is attached.
TEST_F(TunerTest, SurpriseRemovalReportsOneDetachAndNoRetry) {
    InitDvbt();
    tap::Fail(tap::Call::Ioctl, 1, ERROR_FILE_NOT_FOUND, IsRegisterWrite);
    EXPECT_EQ(ovn_sta_SetLockLED(1), 1u);
    EXPECT_EQ(tap::CountVendorTransfers(), 1);
    EXPECT_EQ(g_detaches, 1);
    EXPECT_EQ(ovn_sta_SetLockLED(0), 2u);  // no device attached: the driver is not asked
    EXPECT_EQ(tap::CountVendorTransfers(), 1);
    // The device is still there: the watch thread opens it again after its wait and reports it.
    EXPECT_TRUE(WaitFor([] { return g_attaches == 2; }, 10000));
    EXPECT_GE(tap::SleptMs(), 2000u);
    EXPECT_EQ(g_detaches, 1);
    EXPECT_EQ(ovn_sta_Init(0, 506.0f), 0u);
}

// A count of -1 makes every open fail. With ERROR_FILE_NOT_FOUND the first open is followed by 100
// more, with 100 ms of sleep for each of the 101. ERROR_BAD_COMMAND ends the search at once, which
// is why other tests use it for a quick failure.
TEST_F(TunerTest, AbsentDeviceRetriesOpenForTenSeconds) {
    tap::Fail(tap::Call::Create, -1, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ovn_sta_Init(0, 506.0f), uint32_t(STA_ERR_HW));
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, uint32_t(STA_COMM_HW));
    EXPECT_EQ(tap::Count(tap::Call::Create), 101);
    EXPECT_EQ(tap::SleptMs(), 10100u);

    tap::Reset();
    tap::Fail(tap::Call::Create, -1, ERROR_BAD_COMMAND);
    EXPECT_EQ(ovn_sta_Init(0, 506.0f), uint32_t(STA_ERR_HW));
    EXPECT_EQ(tap::Count(tap::Call::Create), 1);
    EXPECT_EQ(tap::SleptMs(), 0u);
}

// Highest handle value among a batch of new handles: leaked handles push it up.
uintptr_t HandleHighWater() {
    HANDLE h[64];
    uintptr_t high = 0;
    for (HANDLE& x : h) {
        x = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (uintptr_t(x) > high) high = uintptr_t(x);
    }
    // Closed only after all have been created; closing inside the first loop would free the same
    // slot for reuse and hide a leak.
    for (HANDLE x : h) CloseHandle(x);
    return high;
}

TEST_F(TunerTest, FailedStartsWithoutDeviceLeakNoHandles) {
    tap::Fail(tap::Call::Create, -1, ERROR_BAD_COMMAND);
    ASSERT_EQ(ovn_sta_Init(0, 506.0f), uint32_t(STA_ERR_HW));
    // Measured after one failed start, so that anything set up once by the first call belongs to
    // the baseline and only growth per call counts.
    uintptr_t before = HandleHighWater();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ovn_sta_Init(0, 506.0f), uint32_t(STA_ERR_HW));
    EXPECT_EQ(HandleHighWater(), before);
}

// A missing key keeps its default, as the first row shows. SquelchTrim fills the low digit of
// register 2 (31 & 15 = 0xF), RxGatingEn = 0 clears bit 0x4000 there, and LvMode = 0 clears bit 4
// of register 5.
TEST_F(TunerTest, SettingsFromRegistryAndIniFile) {
    std::string folder = TempFolder("ovn_sta_settings");
    std::string x86 = folder + "\\X86";
    CreateDirectoryA(x86.c_str(), nullptr);
    struct {
        std::vector<std::pair<std::string, std::string>> keys;
        const char* reg2;
        const char* reg5;
    } cases[] = {
        {{}, "W 02=004801", "W 05=00000C"},
        {{{"SquelchTrim", "31"}}, "W 02=00480F", "W 05=00000C"},  // only the low four bits count
        {{{"RxGatingEn", "0"}}, "W 02=000801", "W 05=00000C"},
        {{{"SquelchTrim", "5"}, {"RxGatingEn", "1"}, {"LvMode", "0"}}, "W 02=004805", "W 05=000008"},
    };
    for (const auto& c : cases) {
        WriteHwConfig(folder, c.keys);
        SetInstallDir(x86 + "\\");  // the x86 folder and the backslash are dropped
        // Has to come after the file and the folder are in place and before the start, which turns
        // the settings into register words.
        LoadSettings();
        tap::Reset();
        ASSERT_EQ(ovn_sta_Init(0, 506.0f), 0u);
        Lines w = tap::Writes();
        EXPECT_EQ(w[0], c.reg5);
        EXPECT_EQ(w[3], c.reg2);
        // The next row needs a complete bring-up, because the two words are found by their
        // position in it.
        ovn_sta_Exit();
    }
    // The folder is process-wide and would otherwise carry over into later tests.
    SetInstallDir("");
}

TEST_F(TunerTest, SuspendAndResumeFailuresMarkTheHardware) {
    EXPECT_EQ(ovn_sta_Suspend(1), uint32_t(STA_ERR_HW));  // nothing brought up
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, uint32_t(STA_COMM_HW));
    g_StaState.nOvn7100CommStatus = 0;
    InitDvbt();
    ASSERT_EQ(ovn_sta_Suspend(1), 0u);
    tap::Fail(tap::Call::Create, -1, ERROR_BAD_COMMAND);
    EXPECT_EQ(ovn_sta_Resume(1), uint32_t(STA_ERR_HW));
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, uint32_t(STA_COMM_HW));
    // A failed resume leaves the state at 2, suspended, rather than moving on to 3.
    EXPECT_EQ(g_StaState.nApiState, 2);
}

// GetStaType only translates numbers, so no device fixture is needed. Pairs without a match give
// -1, such as standard 2 with a bandwidth of 4.
TEST(StaType, FromDemodStandardAndBandwidth) {
    struct {
        uint32_t standard;
        int bw, sta;
    } cases[] = {{2, 8, 0}, {2, 7, 1}, {2, 6, 2}, {2, 5, 3}, {2, 4, -1}, {0, 8, 7}, {1, 8, 8},
                 {3, 6, 6}, {4, 8, -1}, {5, 0, 4}, {6, 0, 5}, {7, 8, -1}};
    for (const auto& c : cases) EXPECT_EQ(GetStaType(c.standard, c.bw), c.sta) << c.standard << " " << c.bw;
}

std::string ReadText(const std::string& path) {
    std::string text;
    // Binary mode keeps the "\r\n" endings that the expected lines include. A file that cannot be
    // opened yields an empty string.
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        fclose(f);
    }
    return text;
}

// Console lines of the tuner, captured from standard output through the logger.
TEST_F(TunerTest, LogLinesAsWritten) {
    std::string path = TempFolder("ovn_sta_log") + "\\console.txt";
    ASSERT_EQ(LogInit("sta", 1, 0, 0, nullptr, 0, 0), 1);
    // Pending test output is flushed to the real console before descriptor 1 is saved and stdout
    // is redirected to the file.
    fflush(stdout);
    int saved = _dup(1);
    ASSERT_NE(freopen(path.c_str(), "w", stdout), nullptr);
    InitDvbt();
    ovn_sta_SetSyncSampleNum(0x12345);  // once per symbol: no trace line
    setgr(20, 1);                       // log files only
    tap::Fail(tap::Call::Ioctl, 6, ERROR_GEN_FAILURE, IsRegisterWrite);
    ovn_sta_7100_SetRegister(0x14, 5);
    // The logger is emptied and closed before stdout is flushed and the descriptor restored; in
    // another order late lines would miss the file or land on the console.
    LogFlush();
    LogShutdown();
    fflush(stdout);
    _dup2(saved, 1);
    _close(saved);
    std::string out = ReadText(path);
    // Each line is searched for on its own, so the order is not checked. In the SetRF line int and
    // frac are hexadecimal: 15 and fa are 21 and 250.
    for (const char* line : {
             "sta: ovn_sta_7100_SetRegister(0x09, 0x150fa2)\r\n",
             "sta: Ovn:     Gmax=94.0 GRmax=85 LNAgr=7 LNAth=35 MIXth=66 NF=[4.5,9.5,20.0] Rin=50 dFs0=0.0Hz "
             "dfRF0=0.0Hz\r\n",
             "sta: ovn_sta_SetRF(): f->506000000.000Hz (int=15 frac=fa afc=0) fSynth:2024000000.000\r\n",
             "sta: setRFsynt: fRF->fRFnom+dfRF0+0.0Hz toggle->0 [-1] timeout=150.0msec\r\n",
             "sta: ovn_sta_SetFs(): SampFreq requested 9142857.142857, actual 9142857.074738\r\n",
             "sta: ovn_sta_usb_ControlTransfer: Transfer failed 1\r\n",
             "sta: ovn_sta_7100_SetRegister() Error\r\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line;
    for (const char* absent : {"SetRegister(0x13", "SetRegister(0x14", "setgr:"})
        EXPECT_EQ(out.find(absent), std::string::npos) << absent;
}

}  // namespace
