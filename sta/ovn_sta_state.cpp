// The tuner's receiver state: per-standard and per-band settings applied for every tune.
#include <math.h>

#include "ovn_sta.h"
#include "ovn_sta_internal.h"
#include "OvnLog.h"
#include "OvnUtil.h"

// Resets the receiver state for a tune from two tables, with one row chosen by standard and one by
// frequency. initState fills g_StaState, which getOvn then works on: it clears counters and retune
// flags, sets the nominal rate and frequency, and derives gain limits and buffer sizes. The work
// buffers come last and are kept when the packet length is unchanged. A refused standard or a
// failed allocation returns an error with the state already partly changed.
StaState g_StaState;

namespace {

// confirmTimeout is counted in packets and comes to about 150 ms in each row that has a rate: 3125
// packets of 384 samples at 8 MHz take 150 ms.
struct StandardRow {
    double Fs;
    int samplesPerPacket;
    int realIf;
    uint32_t gapThreshold;
    int fsDivider;
    int fsRangeCode;
    uint32_t confirmTimeout;
    uint32_t usbFrames;
    float baseGain;
};

// Indexed by StaStandard; standard 3 is refused and standard 8 keeps the sample-rate settings.
const StandardRow kStandards[9] = {
    {64e6 / 7, 384, 0, 1000000, 4, 7, 3571, 16, 45.2f},
    {8000000, 384, 0, 1000000, 4, 6, 3125, 16, 46.35f},
    {48e6 / 7, 384, 0, 1000000, 6, 5, 2679, 16, 47.68f},
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2048000, 336, 1, 200000, 16, 4, 914, 3, 45.2f},
    {2048000, 336, 0, 200000, 16, 4, 914, 3, 45.2f},
    {512e6 / 63, 384, 0, 1000000, 6, 5, 3175, 16, 47.68f},
    {128e6 / 63, 504, 1, 200000, 16, 4, 605, 3, 57.63f},
    {0, 0, 0, 0, 0, 0, 3000, 16, 45.2f},
};

struct BandRow {
    float lo, hi;
    float gmaxOffset;
    int LNAgr, loMultiplier, Rin, LNAth;
    float nfBase[3];
    int nfKnee[3];
    float nfSlope[3];
};

const BandRow kBands[4] = {
    {64, 108, 48.48f, 24, 32, 75, 47, {6.5f, 26.0f, 42.0f}, {30, 30, 30}, {0.3966f, 0.5172f, 0.3448f}},
    {162, 240, 49.65f, 24, 16, 100, 35, {4.25f, 23.0f, 30.0f}, {46, 40, 40}, {0.1346f, 0.3684f, 0.6842f}},
    {470, 960, 48.8f, 7, 4, 50, 35, {4.5f, 9.5f, 20.0f}, {40, 25, 25}, {0.3158f, 0.4211f, 0.7353f}},
    {1450, 1675, 47.65f, 7, 2, 30, 35, {5.0f, 8.0f, 20.0f}, {40, 40, 30}, {0.5263f, 0.6316f, 0.6897f}},
};
// Used for frequencies between or outside the bands: 300 MHz gets the row of 470 to 960.
const int kDefaultBand = 2;

int SelectBand(float rfMHz) {
    for (int b = 0; b < 4; ++b)
        if (rfMHz >= kBands[b].lo && rfMHz <= kBands[b].hi) return b;
    return kDefaultBand;
}

bool AllocWorkBuffers(StaState& st) {
    // nSamplesPerPacketCopy is the length the present buffers were made for, because initState
    // updates it only after this call succeeds.
    if (st.bBuffersAllocated && st.nSamplesPerPacketCopy == st.nSamplesPerPacket) return true;
    StaReleaseWorkBuffers();
    // No length is set if standard 8 comes before any other; getOvn then refuses to read because
    // bBuffersAllocated stays 0.
    if (st.nSamplesPerPacket <= 0) return true;
    size_t bytes = size_t(st.nSamplesPerPacket) * sizeof(int16_t);
    if (!OvnAlloc(reinterpret_cast<void**>(&st.pWorkI), bytes) ||
        !OvnAlloc(reinterpret_cast<void**>(&st.pWorkQ), bytes)) {
        StaReleaseWorkBuffers();
        return false;
    }
    st.bBuffersAllocated = 1;
    return true;
}

}  // namespace

void StaReleaseWorkBuffers(void) {
    StaState& st = g_StaState;
    OvnFree(reinterpret_cast<void**>(&st.pWorkI));
    OvnFree(reinterpret_cast<void**>(&st.pWorkQ));
    st.bBuffersAllocated = 0;
}

uint32_t initState(uint32_t standard, float rfMHz) {
    StaState& st = g_StaState;
    st.nStandard = standard;
    st.xtalCorr = 0;
    st.nHdrBit11 = st.nHdrBit12 = st.nHdrBit13 = 0;
    st.nHdrByte6 = 0;
    st.nHdrBit24 = 0;
    // Header toggles are 0 or 1, so -1 stands for no packet read since the tune.
    st.nRfToggle = st.nFsToggle = uint32_t(-1);
    st.nRfToggleAck = st.nFsToggleAck = 0;
    if (standard == STA_DVBT_5MHZ || standard > STA_CMMB) return STA_ERR_STANDARD;

    const StandardRow& row = kStandards[standard];
    if (standard != STA_CMMB) {
        st.Fs = row.Fs;
        st.nSamplesPerPacket = row.samplesPerPacket;
        st.bRealIf = row.realIf;
        st.nGapThreshold = row.gapThreshold;
        st.nFsDivider = row.fsDivider;
        st.nFsRangeCode = row.fsRangeCode;
    }
    st.nConfirmTimeout = row.confirmTimeout;
    st.nUsbFrames = row.usbFrames;

    st.FsConfirmed = st.FsProgrammedCopy = st.Fs;
    st.fRF = double(rfMHz) * 1e6;
    st.fRFConfirmed = st.fRFProgrammed = st.fRF;
    st.dFsConfirmed = st.dfRFConfirmed = 0;  // a new tune starts from its nominal values
    st.bRfPending = st.bFsPending = 0;
    st.nRfToggleExpected = st.nFsToggleExpected = 0;
    st.nPacketsSinceRfSet = st.nPacketsSinceFsSet = 0;
    st.dFs0 = st.dfRF0 = 0;
    st.nPrevGainValue = st.nGainValue = 0;

    int band = SelectBand(rfMHz);
    const BandRow& b = kBands[band];
    st.nBand = band;
    for (int bb = 0; bb < 4; ++bb)
        for (int s = 0; s < 3; ++s) {
            st.fNfBase[bb][s] = kBands[bb].nfBase[s];
            st.nNfKnee[bb][s] = kBands[bb].nfKnee[s];
            st.fNfSlope[bb][s] = kBands[bb].nfSlope[s];
        }
    // Standard 1 at 600 MHz, for example, gives 46.35 + 48.8 = 95.15.
    st.Gmax = row.baseGain + b.gmaxOffset;
    st.LNAgr = b.LNAgr;
    st.nLoMultiplier = b.loMultiplier;
    st.Rin = b.Rin;
    st.LNAth = b.LNAth;
    st.MIXth = st.LNAgr + 59;
    st.GRmax = st.LNAgr + 78;

    // A gain word has 10 bits, so -1 cannot match one from a packet header.
    st.nPrevGainWord = st.nGainWord = st.gset = uint32_t(-1);
    st.nLastGainReduction = -1;
    st.nPendingGainWord = -1;
    st.bLnaOn = st.bMixerOn = 0;
    st.nHysteresis = st.nLnaOffset = st.nMixerOffset = 0;
    st.nPacketsLeft = 0;
    // Makes the next getOvn start with a fresh buffer and take its expected counter from there.
    st.bFirstReadPending = 1;
    st.nZerosPending = 0;
    st.nNextSampleCounter = 0;
    st.nSyncPeriod = 0;
    st.nSyncSampleNum = 0;
    st.DCCAL = 0;
    st.nCalEnable = 1;

    // As an unsigned number this lies 30 ms of samples below the 32-bit wrap: at 8 MHz that is
    // 240000 samples, giving 4294727296.
    st.nWrapLimit = uint32_t(-lroundf(0.03f * float(st.Fs)));
    st.nDeferredSyncSampleNum = uint32_t(-1);
    st.nSymbolCounter = -1;

    // Milliseconds per packet, 0.048 for 384 samples at 8 MHz; the test avoids a division by a
    // zero rate.
    st.fPacketDuration = st.Fs > 0 ? st.nSamplesPerPacket / st.Fs * 1000.0 : 0.0;
    st.nSamplesUsed = st.nSamplesPerPacket;

    if (st.nUsbFrames < 1 || st.nUsbFrames > 16) {
        LogError("Error: %s (%d): initState(): Invalid USB frame count %d, forcing to %d,", __FILE__, __LINE__,
                 (int)st.nUsbFrames, 16);
        st.nUsbFrames = 16;
    }
    st.nPacketsPerBuffer = st.nUsbFrames * 24;
    // 0x6000 bytes are 24 packets of 1024 bytes, and the stream size is 128 buffers; 3 frames give
    // 72 packets and 0x12000 bytes.
    st.nBufferSize = st.nUsbFrames * 0x6000;
    st.nStreamSize = st.nUsbFrames * 0x300000;
    LogInfo("initState(): USB frames %d, packets %d, buf_sz %d, stream_sz %d", (int)st.nUsbFrames,
            (int)st.nPacketsPerBuffer, (int)st.nBufferSize, (int)st.nStreamSize);

    if (!AllocWorkBuffers(st)) return STA_ERR_COMM;
    st.nSamplesPerPacketCopy = st.nSamplesPerPacket;

    LogInfo("Ovn:     Gmax=%.1f GRmax=%d LNAgr=%d LNAth=%d MIXth=%d NF=[%.1f,%.1f,%.1f] Rin=%d dFs0=%.1fHz dfRF0=%.1fHz",
            st.Gmax, st.GRmax, st.LNAgr, st.LNAth, st.MIXth, b.nfBase[0], b.nfBase[1], b.nfBase[2], st.Rin, st.dFs0,
            st.dfRF0);
    return 0;
}
