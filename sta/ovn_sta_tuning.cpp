// Tuner programming while the tuner runs: RF and sampling-clock synthesisers, gain reduction,
// DC-tracking time and the bridge's sync period and sync sample number.
#include <math.h>

#include "ovn_sta.h"
#include "ovn_sta_internal.h"
#include "OvnLog.h"
#include "OvnUtil.h"

namespace {

const double kFsRefHz = 24e6;
const int kRfFracSteps = 3000;
const int kRfAfcSteps = 4096;
const int kMixerGainDb = 19;
const uint32_t kFsFracOne = 1u << 20;

uint32_t ExpectedToggle(uint32_t lastToggle) { return lastToggle == 0 ? 1 : 0; }

// Confirmation time-out for the logs: the packets already queued plus the confirm time-out, in ms.
float ConfirmTimeoutMs(uint32_t queuedPackets) {
    // Fs / nSamplesPerPacket is the packet rate: at 1000 packets a second, 30 queued plus a
    // time-out of 20 give 50 ms.
    const StaState& st = g_StaState;
    return float((queuedPackets + st.nConfirmTimeout) / (st.Fs / st.nSamplesPerPacket) * 1000.0);
}

// The baseband part of a gain word: six bits, so a threshold that leaves it outside 0..63 cannot
// spill into the LNA and mixer bits.
int BasebandPart(int gr) { return gr < 0 ? 0 : gr > 63 ? 63 : gr; }

// Hysteresis around a switching threshold, returned as an offset to add to it. With threshold 24
// and h 2, a last value of 26 or more gives -2, so the stage stays on down to 22; a last value
// below 22 gives +2, so it comes on only at 26. From 22 to 25 the previous offset is kept.
int ThresholdOffset(int offset, int last, int threshold, int h) {
    if (last >= threshold + h) return -h;
    if (last < threshold - h) return h;
    return offset;
}

}  // namespace

// Rounds up to packets of 1024 bytes, so a partly filled packet counts: 1025 bytes are 2 packets.
uint32_t StaQueuedPackets(void) {
    uint32_t bytes = 0;  // stays 0 when the driver has no stream yet
    if (ovn_sta_7100_Attached()) ovn_sta_usb_GetQueuedBytes(ovn_sta_7100_Stream(), &bytes);
    return (bytes + 1023) / 1024;
}

uint32_t ovn_sta_SetRF(double dfRF) {
    StaState& st = g_StaState;
    st.fRFProgrammed = st.fRF + st.dfRF0 + dfRF + (st.bRealIf ? STA_REAL_IF_OFFSET_HZ : 0.0);
    st.nPacketsSinceRfSet = 0;
    st.nRfToggleExpected = ExpectedToggle(st.nRfToggle);

    // The synthesiser word counts steps of 96 MHz / (3000 * 4096) = 7.8125 Hz; N, F and A are its digits.
    double fs = st.fRFProgrammed * st.nLoMultiplier;
    // Example: 1000.01 MHz gives word 128001280, which splits into N = 10 (960 MHz), F = 1250 (40
    // MHz) and A = 1280 (10 kHz).
    const int64_t stepsPerN = int64_t(kRfFracSteps) * kRfAfcSteps;
    int64_t word = int64_t(floor(fs * 128.0 / 1000.0));
    // Below 96 MHz N would be 0 or the word negative, which the unsigned digits cannot hold; no
    // register is written then.
    if (word < stepsPerN) {
        st.bRfPending = 0;
        return STA_ERR_COMM;
    }
    uint32_t N = uint32_t(word / stepsPerN);
    uint32_t F = uint32_t(word % stepsPerN / kRfAfcSteps);
    uint32_t A = uint32_t(word % kRfAfcSteps);
    st.bRfPending = 1;

    // Read before the registers change, so the count covers packets that were queued under the old
    // frequency.
    st.nQueuedPacketsAtRfSet = StaQueuedPackets();
    float timeout = ConfirmTimeoutMs(st.nQueuedPacketsAtRfSet);

    // Register 9 is shared: the low four bits select what is written, 3 for A and 2 for N and F. A
    // stays below 4096 and F below 3000, so neither leaves bits 4 to 15 and F cannot reach N at
    // bit 16.
    uint32_t r = ovn_sta_7100_SetRegister(9, A << 4 | 3);
    if (r) {
        LogInfo("ovn_sta_SetRF(): AFC ovn_sta_7100_SetRegister() Error 0x%08X", r);
        return r;
    }
    r = ovn_sta_7100_SetRegister(9, N << 16 | F << 4 | 2);
    if (r) {
        LogInfo("ovn_sta_SetRF(): RF ovn_sta_7100_SetRegister() Error 0x%08X", r);
        st.bRfPending = 0;
        return r;
    }
    LogTrace("ovn_sta_SetRF(): f->%.3fHz (int=%x frac=%x afc=%x) fSynth:%.3f", st.fRFProgrammed, N, F, A, fs);
    LogInfo("setRFsynt: fRF->fRFnom+dfRF0%+.1fHz toggle->%d [%d] timeout=%4.1fmsec", dfRF, (int)st.nRfToggleExpected,
            st.nSymbolCounter, timeout);
    return 0;
}

// Example: 2.048 MHz with d = 4 gives f = 4.096, so I = 4 and R = 100663, and the clock really
// produced is about 2047999.86 Hz. That rounded value, not the request, is what the state keeps.
uint32_t ovn_sta_SetFs(double dFs, int initForm) {
    StaState& st = g_StaState;
    const int d = st.nFsDivider;
    double requested = st.Fs + st.dFs0 + dFs;
    double f = requested * 12 * d / kFsRefHz;
    double whole = floor(f);
    double frac = floor((f - whole) * kFsFracOne + 0.5);
    if (frac < 0) frac = 0;
    // Rounding can reach a full 2^20, one more than the fraction can express; it is held at the
    // top step and not carried into I.
    if (frac > kFsFracOne - 1) frac = kFsFracOne - 1;
    if (whole < 1 || whole > 31) {
        LogTrace("ovn_sta_SetFs(): Invalid sample frequency: requires invalid IntVal %d", (int)whole);
        return STA_ERR_COMM;
    }
    uint32_t I = uint32_t(whole);
    uint32_t R = uint32_t(frac);

    st.bFsPending = 1;
    st.nFsToggleExpected = ExpectedToggle(st.nFsToggle);
    st.FsProgrammed = st.FsProgrammedCopy = kFsRefHz / (12.0 * d) * (I + double(R) / kFsFracOne);
    st.nPacketsSinceFsSet = 0;
    // The offset really obtained: dFs plus the rounding error of R.
    st.FsResidual = st.FsProgrammed - st.Fs - st.dFs0;
    st.nQueuedPacketsAtFsSet = StaQueuedPackets();
    float timeout = ConfirmTimeoutMs(st.nQueuedPacketsAtFsSet);

    LogTrace("ovn_sta_SetFs(): SampFreq requested %f, actual %f", requested, st.FsProgrammed);
    uint32_t r = ovn_sta_7100_SetRegister(4, R);
    if (r) {
        LogInfo("setFs(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
        return r;
    }
    uint32_t reg3 = I * 128 + 2 * (d - 2) + 3 + uint32_t(st.nFsRangeCode) * 16384 + (initForm ? 0x1000 : 0);
    r = ovn_sta_7100_SetRegister(3, reg3);
    if (r) {
        LogInfo("ovn_sta_SetFs(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
        return r;
    }
    LogInfo("setFs:   Fs->Fsnom+dFs%+.1fHz toggle->%d [%d] timeout=%4.1fmsec", dFs, (int)st.nFsToggleExpected,
            st.nSymbolCounter, timeout);
    return 0;
}

// Splits gr as setgr() does and looks at the share left for the baseband: the segment's base
// figure holds up to the knee, then rises by the slope for each dB beyond it. The plain thresholds
// are used, without setgr()'s hysteresis offsets.
float grNoiseFigure(int gr) {
    const StaState& st = g_StaState;
    int segment, x;
    if (gr < st.LNAth) {
        segment = 0;
        x = gr;
    } else if (gr < st.MIXth) {
        segment = 1;
        x = gr - st.LNAgr;
    } else {
        segment = 2;
        x = gr - st.LNAgr - kMixerGainDb;
    }
    const int b = st.nBand;
    float nf = st.fNfBase[b][segment];
    if (x > st.nNfKnee[b][segment]) nf += (x - st.nNfKnee[b][segment]) * st.fNfSlope[b][segment];
    return nf;
}

// Spreads a gain reduction over baseband, LNA and mixer. Example: with LNAgr 24 and both stages
// on, 50 dB leaves 50 - 24 - 19 = 7 for the baseband and gset is 0x307.
uint32_t setgr(int gr, int regSelect) {
    StaState& st = g_StaState;
    if (gr > st.GRmax) gr = st.GRmax;
    if (gr < 0) gr = 0;
    st.nSignalStrength = st.GRmax > 0 ? gr * 100 / st.GRmax : 0;

    // Both offsets depend on the previous gain reduction, so they must be worked out before
    // nLastGainReduction is overwritten below.
    st.nLnaOffset = ThresholdOffset(st.nLnaOffset, st.nLastGainReduction, st.LNAth, st.nHysteresis);
    st.nMixerOffset = ThresholdOffset(st.nMixerOffset, st.nLastGainReduction, st.MIXth, st.nHysteresis);
    if (gr < st.LNAth + st.nLnaOffset) {
        st.nBasebandGainReduction = BasebandPart(gr);
        st.gset = uint32_t(st.nBasebandGainReduction);
        st.bLnaOn = st.bMixerOn = 0;
    } else if (gr < st.MIXth + st.nMixerOffset) {
        st.nBasebandGainReduction = BasebandPart(gr - st.LNAgr);
        st.gset = uint32_t(st.nBasebandGainReduction) | 0x200;
        st.bLnaOn = 1;
        st.bMixerOn = 0;
    } else {
        st.nBasebandGainReduction = BasebandPart(gr - st.LNAgr - kMixerGainDb);
        st.gset = uint32_t(st.nBasebandGainReduction) | 0x300;
        st.bLnaOn = st.bMixerOn = 1;
    }
    st.nLastGainReduction = gr;

    // gset fills bits 4 to 13, which leaves DCCAL three bits (14 to 16) before nCalEnable at bit
    // 17.
    uint32_t word = st.gset << 4 | uint32_t(st.DCCAL) << 14 | uint32_t(st.nCalEnable) << 17 | 1;
    uint32_t r = ovn_sta_7100_SetRegister(regSelect ? 9 : 0x29, word);
    if (r) {
        LogInfo("setgr(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
        return r;
    }
    LogToFile(-1, "setgr:   GR->%d[%d,%d,%d] gset->0x%X NF->%.1fdB DCCAL=%d [%d]", gr, st.nBasebandGainReduction,
              st.bLnaOn ? st.LNAgr : 0, st.bMixerOn ? kMixerGainDb : 0, st.gset, grNoiseFigure(gr), st.DCCAL,
              st.nSymbolCounter);
    // Only a word that differs from nGainWord becomes pending, noted with the sample counter at
    // which it was set.
    if (st.gset != st.nGainWord) {
        st.nPendingGainWord = int(st.gset);
        st.nGainSetSampleCounter = st.nNextSampleCounter;
    }
    return 0;
}

// t must stay below 0x20000, or it runs into the fixed bit 21 of the word.
uint32_t ovn_sta_SetDCTrackTime(int t) {
    LogInfo("Ovn:     DCTRK_TIM->%d [%d]", t, g_StaState.nSymbolCounter);
    uint32_t r = ovn_sta_7100_SetRegister(9, uint32_t(t) << 4 | 0x200006);
    if (r) LogInfo("ovn_sta_SetDCTrackTime(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
    return r;
}

uint32_t ovn_sta_SetSyncSampleNum(uint32_t s) {
    StaState& st = g_StaState;
    if (s > st.nWrapLimit) {
        // Too close to the wrap of the bridge's sample count: move on by whole periods past it.
        if (st.nSyncPeriod == 0) st.nSyncPeriod = 1024;
        // Going through uint32_t keeps the int from being sign-extended to 64 bits.
        const uint64_t period = uint64_t(uint32_t(st.nSyncPeriod));
        if (st.nWrapLimit < period) {
            // Only a tuner state without a sample rate (not initialised) has a limit below one
            // period: no position past the wrap-around would be below it, the search would not end.
            LogError("Error: %s (%d): ovn_sta_SetSyncSampleNum(): wrap limit %u below the sync period %u, "
                     "tuner state not initialised",
                     __FILE__, __LINE__, st.nWrapLimit, uint32_t(period));
            return STA_ERR_COMM;
        }
        // Every position before the wrap-around is above the limit too; the first one past it
        // (s moved on by the fewest whole periods that reach 2^32) lies below one period.
        const uint64_t steps = ((uint64_t(1) << 32) - s + period - 1) / period;
        // The cast drops 2^32: s = 2^32 - 1000 with period 1024 takes one step and gives 24.
        const uint32_t t = uint32_t(s + steps * period);
        // Only remembered here: the registers and nSyncSampleNum keep their old values although
        // the call returns 0.
        st.nDeferredSyncSampleNum = t;
        LogInfo("ovn_sta_SetSyncSampleNum(): setgsync is deferred near wrap-around: %d->%d", (int)s, (int)t);
        return 0;
    }
    st.nSyncSampleNum = s;
    uint32_t r = ovn_sta_7100_SetRegister(0x13, s & 0xFFFF);
    if (r == 0) r = ovn_sta_7100_SetRegister(0x14, s >> 16);
    if (r) LogInfo("ovn_sta_SetSyncSampleNum(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
    return r;
}

// The period must stay below 0x800000, the fixed bit 23. ovn_sta_SetSyncSampleNum() steps by the
// value stored here.
uint32_t ovn_sta_SetSyncPeriod(int period) {
    StaState& st = g_StaState;
    st.nSyncPeriod = period;
    uint32_t r = ovn_sta_7100_SetRegister(0x12, uint32_t(period) | 0x800000);
    if (r) {
        LogInfo("ovn_sta_SetSyncPeriod(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
        return r;
    }
    LogInfo("Ovn:     setgperiod: %d [%d]", period, st.nSymbolCounter);
    return 0;
}
