// Tuner API: initialisation per standard and RF, re-initialisation per tune, suspend, resume, exit,
// the lock LED and the communication status word.
#include "ovn_sta.h"
#include "ovn_sta_internal.h"
#include "OvnLog.h"
#include "OvnUtil.h"

namespace {

// USB alternate setting by StaStandard.
const int kAlternateSetting[9] = {1, 1, 1, 1, 2, 2, 1, 2, 1};

// Start values of one standard: reg7 goes to register 7, and one of the two mode words to register
// 9, depending on the RF.
struct TunerInit {
    uint32_t reg7;
    uint32_t modeBelow470;
    uint32_t modeFrom470;
};
const uint32_t kTunerReg5Word = 0x28BB85;
// Indexed by StaStandard. The zero row belongs to STA_DVBT_5MHZ, which initTuner refuses before
// reading the table. There is no row for STA_CMMB, so that value must be handled before indexing.
// Rows with two equal mode words do not depend on the RF.
const TunerInit kTunerInit[8] = {
    {0xA5, 0x5F440, 0x5F480}, {0xA5, 0x5B440, 0x5B480}, {0xA5, 0x57440, 0x57480}, {0, 0, 0},
    {5, 0x42420, 0x42420},    {5, 0x4F440, 0x4F440},    {0xA5, 0x57440, 0x57480}, {0x434, 0x24A480, 0x24A480},
};

// Bit 10 is clear here, so SetLockLED can OR it in: off writes 0x6280, on writes 0x6680.
const uint32_t kLedWord = 0x6280;

// The result is dropped on purpose of flow: a failed LED write is logged but does not fail the
// calling operation.
void LedOff() { ovn_sta_SetLockLED(0); }

uint32_t initTuner(uint32_t standard, float rfMHz) {
    if (standard == STA_DVBT_5MHZ) return STA_ERR_STANDARD;
    uint32_t r = 1;
    if (standard == STA_CMMB) {
        LogInfo("initTuner(): CMMB initialisation value not defined\n");
    } else {
        const TunerInit& t = kTunerInit[standard];
        // Each write happens only if the one before it returned 0, so r keeps the first error for
        // the log line below.
        r = ovn_sta_7100_SetRegister(7, t.reg7);
        if (r == 0) r = ovn_sta_7100_SetRegister(9, kTunerReg5Word);
        // rfMHz is in MHz, and exactly 470 selects modeFrom470. This word follows kTunerReg5Word
        // through the same register 9, so their order matters.
        if (r == 0) r = ovn_sta_7100_SetRegister(9, rfMHz < 470.0f ? t.modeBelow470 : t.modeFrom470);
        if (r == 0) return 0;
    }
    LogInfo("initTuner(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
    return STA_ERR_HW;
}

// ORs the flag in, so a stream error already recorded is kept.
void MarkHwFailure() { g_StaState.nOvn7100CommStatus |= STA_COMM_HW; }

}  // namespace

// Handed to ovn_sta_7100_Init so that the bridge layer can report errors. The log line precedes
// the update in order to show the old status beside the new flag.
void ovn_sta_CommErrorCallback(uint32_t flag) {
    LogError("setting Ovn7100 comm status hw error flag: 0x%x |= 0x%x", g_StaState.nOvn7100CommStatus, flag);
    g_StaState.nOvn7100CommStatus |= flag;
}

uint32_t ovn_sta_SetLockLED(int on) {
    uint32_t r = ovn_sta_7100_SetRegister(8, uint32_t(on ? 1 : 0) << 10 | kLedWord);
    if (r) LogInfo("ovn_sta_SetLockLED(): ovn_sta_7100_SetRegister() Error 0x%08X", r);
    return r;
}

uint32_t ovn_sta_Init(uint32_t standard, float rfMHz) {
    StaState& st = g_StaState;
    LogInfo("ovn_sta_Init(): Starting hardware initialization");
    // Must precede the lookup in kAlternateSetting, which has entries for 0 to 8 only.
    if (standard > STA_CMMB) return STA_ERR_STANDARD;
    // The state stays 0 until reception has started, so a failure in any later step leaves it
    // idle.
    st.nApiState = 0;
    uint32_t r = initState(standard, rfMHz);
    // A failure here may leave work buffers behind, so they are released. The caller gets
    // STA_ERR_COMM whatever initState returned.
    if (r) {
        StaReleaseWorkBuffers();
        LogInfo("ovn_sta_Init(): initState() Error 0x%08X", r);
        return STA_ERR_COMM;
    }
    // The attach and detach callbacks are taken from the state record, so they must be in place
    // before this call.
    r = ovn_sta_7100_Init(kAlternateSetting[standard], st.pfnAppAttach, st.pfnAppDetach, ovn_sta_CommErrorCallback);
    if (r) {
        LogInfo("ovn_sta_Init(): ovn_sta_7100_Init() Error 0x%08X", r);
        MarkHwFailure();
        return STA_ERR_HW;
    }
    r = initTuner(standard, rfMHz);
    if (r) {
        LogInfo("ovn_sta_Init(): initTuner() Error 0x%08X", r);
        return STA_ERR_HW;
    }
    if (ovn_sta_SetFs(0, 1)) {
        LogInfo("ovn_sta_Init(): ovn_sta_SetFs() Error");
        return STA_ERR_HW;
    }
    r = ovn_sta_SetRF(0);
    // The code from SetRF is passed on unchanged, while the neighbouring steps map their errors to
    // STA_ERR_HW.
    if (r) {
        LogInfo("ovn_sta_Init(): ovn_sta_setRF() Error");
        return r;
    }
    r = ovn_sta_7100_StreamInit(st.nStreamSize, st.nBufferSize);
    if (r) {
        LogInfo("ovn_sta_Init(): ovn_sta_7100_StreamInit() Error 0x%08X", r);
        return STA_ERR_HW;
    }
    r = ovn_sta_7100_StartRx();
    if (r) {
        LogInfo("ovn_sta_Init(): ovn_sta_7100_StartRx() Error 0x%08X", r);
        MarkHwFailure();
        return STA_ERR_HW;
    }
    st.nApiState = 1;
    LedOff();
    // xtalCorr is a fraction, shown in parts per million: 0.00002 prints as 20ppm.
    LogInfo("ovn_sta_Init():  HWver=0x%.8x ISOCH mode xtalCorr=%.0fppm", (unsigned)ovn_sta_7100_HwRevision(),
            st.xtalCorr * 1e6);
    LogTrace("Ovn7100 hardware initialized successfully with P3 hardware in ISOCH mode");
    return 0;
}

// Retunes without opening the bridge chip again, so it relies on an earlier Init or Resume.
uint32_t ovn_sta_Restart(uint32_t standard, float rfMHz) {
    StaState& st = g_StaState;
    LogInfo("ovn_sta_Restart(): Starting hardware re-initialization");
    if (standard > STA_CMMB) return STA_ERR_STANDARD;
    uint32_t r = initState(standard, rfMHz);
    if (r) {
        StaReleaseWorkBuffers();
        LogInfo("ovn_sta_Restart(): ovn_sta_Restart() Error 0x%08X", r);
        return STA_ERR_COMM;
    }
    // A running receiver is stopped before the tuner registers are rewritten. If stopping fails,
    // the state stays 1; afterwards it is 0, so a later failure does not leave it marked as
    // receiving.
    if (st.nApiState == 1) {
        r = ovn_sta_7100_StopRx();
        if (r) {
            LogInfo("ovn_sta_Restart(): ovn_sta_7100_StopRx() Error 0x%08X", r);
            MarkHwFailure();
            return STA_ERR_HW;
        }
        st.nApiState = 0;
    }
    r = initTuner(standard, rfMHz);
    if (r) {
        LogInfo("ovn_sta_Init(): initTuner() Error 0x%08X", r);
        return STA_ERR_HW;
    }
    if (ovn_sta_SetFs(0, 1)) {
        LogInfo("ovn_sta_Restart(): ovn_sta_SetFs() Error");
        return STA_ERR_HW;
    }
    r = ovn_sta_SetRF(0);
    if (r) {
        LogInfo("ovn_sta_Restart(): ovn_sta_setRF() Error");
        return r;
    }
    // State 3 means Resume has initialised the bridge chip again without setting up a stream, so
    // that is done here. After a plain retune the state is 0 and the existing stream is used
    // again.
    if (st.nApiState == 3) {
        r = ovn_sta_7100_StreamInit(st.nStreamSize, st.nBufferSize);
        if (r) {
            LogInfo("ovn_sta_Restart(): ovn_sta_7100_StreamInit() Error 0x%08X", r);
            return STA_ERR_HW;
        }
    }
    r = ovn_sta_7100_StartRx();
    if (r) {
        LogInfo("ovn_sta_Restart(): ovn_sta_7100_StartRx() Error 0x%08X", r);
        MarkHwFailure();
        return STA_ERR_HW;
    }
    st.nApiState = 1;
    LedOff();
    LogInfo("ovn_sta_Restart():  HWver=0x%.8x ISOCH mode xtalCorr=%.0fppm", (unsigned)ovn_sta_7100_HwRevision(),
            st.xtalCorr * 1e6);
    LogTrace("Ovn7100 hardware re-initialized successfully with P3 hardware in ISOCH mode");
    return 0;
}

uint32_t ovn_sta_Suspend(int mode) {
    // The LED needs a register write, so it is switched off before the device is suspended.
    LedOff();
    uint32_t r = ovn_sta_7100_Suspend(mode);
    if (r) {
        LogInfo("ovn_sta_Suspend(): ovn_sta_7100_Suspend() Error 0x%08X", r);
        MarkHwFailure();
        return STA_ERR_HW;
    }
    // Reached only on success; a failed suspend keeps the previous state.
    g_StaState.nApiState = 2;
    return 0;
}

uint32_t ovn_sta_Resume(int arg) {
    LogTrace("ovn_sta_7100_Resume(%d)\n", arg);
    // Reuses the alternate setting and callbacks held by the bridge layer, so the caller need not
    // supply them. The argument arg is only logged.
    uint32_t r = ovn_sta_7100_Init(ovn_sta_7100_AlternateSetting(), ovn_sta_7100_AppAttach(),
                                   ovn_sta_7100_AppDetach(), ovn_sta_7100_CommError());
    if (r) {
        LogInfo("ovn_sta_Resume(): ovn_sta_7100_Resume() Error 0x%08X", r);
        MarkHwFailure();
        return STA_ERR_HW;
    }
    ovn_sta_7100_ClearSuspendPending();
    // State 3 rather than 1, because reception does not run again until ovn_sta_Restart starts it.
    g_StaState.nApiState = 3;
    return 0;
}

uint32_t ovn_sta_Exit(void) {
    StaCloseDump();
    StaReleaseWorkBuffers();
    // Must come before ovn_sta_7100_AtExit, while registers can still be written.
    LedOff();
    ovn_sta_7100_AtExit();
    return 0;
}

// Maps the demodulator's numbering to StaStandard: standard 2 with 7 MHz gives STA_DVBT_7MHZ,
// which is 1. A result of -1 passed on as uint32_t becomes 0xFFFFFFFF, which Init and Restart
// reject with STA_ERR_STANDARD.
int GetStaType(uint32_t demodStandard, int bandwidthMHz) {
    switch (demodStandard) {
    case 0: return STA_ISDBT_1SEG;
    case 1: return STA_CMMB;
    case 2:
        switch (bandwidthMHz) {
        case 8: return STA_DVBT_8MHZ;
        case 7: return STA_DVBT_7MHZ;
        case 6: return STA_DVBT_6MHZ;
        case 5: return STA_DVBT_5MHZ;
        }
        // Reached when no bandwidth case matched, as the inner switch has no default.
        LogError("Error: %s (%d): CTRL: GetStaType(): invalid DVBT channel bandwidth, %d", __FILE__, __LINE__,
                 bandwidthMHz);
        return -1;
    case 3: return STA_ISDBT;
    // Also yields -1, but without the error log that unknown values produce.
    case 4: return -1;
    case 5: return STA_FM;
    case 6: return STA_DAB;
    }
    LogError("Error: %s (%d): CTRL: GetStaType(): invalid demod standard, %d", __FILE__, __LINE__, (int)demodStandard);
    return -1;
}
