// Sample stream: whole receive buffers of packets from the driver, unpacked into int16 I and Q with
// counter gaps filled or skipped, the gain in effect and the RF and sample-rate retune confirmations.
#include <string.h>

#include "ovn_sta.h"
#include "ovn_sta_internal.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "sta_unpack.h"

namespace {

// Delivers blocks of n samples from packets that arrive in large buffers. ReadBuffer fills
// g_rxBuffer, unpackPkt turns one packet into the work buffers of g_StaState and notes its
// counter, and getOvn copies from there, carrying leftover samples and zeros over to the next
// call. Comparing a packet's counter with the expected one reveals losses. Retunes are confirmed
// from header toggles once the samples are delivered. initState has to run first, as it supplies
// the packet length and the buffers.
uint8_t g_rxBuffer[STA_MAX_BUFFER_BYTES];
int g_currentPacket = 0;
uint32_t g_currentCounter = 0;

// Leaves the packet position alone unless the read returns 0; even 1, a read that worked after the
// stream was reopened, goes back to the caller.
int ReadBuffer(StaState& st) {
    int r = ovn_sta_7100_StreamRead(g_rxBuffer, st.nBufferSize);
    if (r) return r;
    StaDumpBuffer(g_rxBuffer, st.nBufferSize);
    g_currentPacket = -1;
    st.nPacketsLeft = int(st.nPacketsPerBuffer);
    return 0;
}

void StoreHeaderBits(StaState& st, uint32_t flags) {
    st.nHdrBit11 = (flags >> 11) & 1;
    st.nHdrBit12 = (flags >> 12) & 1;
    st.nHdrBit13 = (flags >> 13) & 1;
    st.nRfToggle = (flags >> 14) & 1;
    st.nFsToggle = (flags >> 15) & 1;
    st.nHdrByte6 = (flags >> 16) & 0xFF;
    st.nHdrBit24 = (flags >> 24) & 1;
}

// Unpacks the next packet of the receive buffer into the work buffers and takes over its gain word.
void unpackPkt(StaState& st) {
    ++g_currentPacket;
    --st.nPacketsLeft;
    const uint8_t* pkt = g_rxBuffer + size_t(g_currentPacket) * STA_PACKET_BYTES;
    StaPacketHeader h = StaReadHeader(pkt);
    switch (st.nSamplesPerPacketCopy) {
    case 384: unpackPkt384(pkt, st.pWorkI, st.pWorkQ); break;
    case 336: unpackPkt336(pkt, st.pWorkI, st.pWorkQ); break;
    default: unpackPkt504Real(pkt, st.pWorkI); break;
    }
    StoreHeaderBits(st, h.flags);
    g_currentCounter = h.counter;

    uint32_t word = h.flags & 0x3FF;
    // The signed difference in the log gives the right delay even across a wrap of the 32-bit
    // counter.
    if (int(word) == st.nPendingGainWord) {
        LogInfo("Ovn:     USBdelay= %.1fmsec gset=%x t0=%d [%d]",
                int32_t(h.counter - st.nGainSetSampleCounter) * 1000.0 / st.Fs, word, (int)h.counter,
                st.nSymbolCounter);
        st.nPendingGainWord = -1;
    }
    st.nPrevGainValue = st.nGainValue;
    st.nPrevGainWord = st.nGainWord;
    st.nGainWord = word;
    // Bits 0 to 5 count singly, bit 8 adds 19 and bit 9 adds LNAgr: 0x305 with LNAgr 24 gives 5 +
    // 19 + 24 = 48.
    st.nGainValue = int(word & 0x3F) + 19 * int((word >> 8) & 1) + st.LNAgr * int((word >> 9) & 1);
    ++st.nPacketsSinceRfSet;
    ++st.nPacketsSinceFsSet;
}

// In real-IF mode only pI is written; pQ stays untouched.
struct Output {
    int16_t* pI;
    int16_t* pQ;
    int realIf;
    void Samples(int at, const StaState& st, int from, int count) const {
        memcpy(pI + at, st.pWorkI + from, size_t(count) * sizeof(int16_t));
        if (!realIf) memcpy(pQ + at, st.pWorkQ + from, size_t(count) * sizeof(int16_t));
    }
    void Zeros(int at, int count) const {
        memset(pI + at, 0, size_t(count) * sizeof(int16_t));
        if (!realIf) memset(pQ + at, 0, size_t(count) * sizeof(int16_t));
    }
};

enum Confirmation { kNone, kConfirmed, kTimedOut, kConfirmedLate };

// Compares the toggle echoed in packet headers with the value expected after a retune. Packets
// already queued at that moment cannot show it, so they extend the timeout: 3125 plus 200 queued
// waits for 3325 packets. After a timeout ack keeps its old value, so a toggle that arrives later
// is reported once as kConfirmedLate.
Confirmation CheckRetune(int& pending, uint32_t toggle, uint32_t expected, uint32_t& ack, uint32_t since,
                         uint32_t timeout, uint32_t queued) {
    if (pending) {
        if (toggle == expected) {
            ack = toggle;
            pending = 0;
            return kConfirmed;
        }
        if (since >= timeout + queued) {
            pending = 0;
            return kTimedOut;
        }
        return kNone;
    }
    if (toggle != ack) {
        ack = toggle;
        return kConfirmedLate;
    }
    return kNone;
}

void ConfirmRf(StaState& st) {
    Confirmation c = CheckRetune(st.bRfPending, st.nRfToggle, st.nRfToggleExpected, st.nRfToggleAck,
                                 st.nPacketsSinceRfSet, st.nConfirmTimeout, st.nQueuedPacketsAtRfSet);
    if (c == kNone) return;
    double delay = st.nPacketsSinceRfSet * st.fPacketDuration;
    if (c == kTimedOut) {
        LogInfo("getOvn:    fRF timeout:  fRF=%.1fHz toggle=%d delay=%.1fmsec [%d]", st.fRFProgrammed,
                (int)st.nRfToggle, delay, st.nSymbolCounter);
        return;
    }
    st.fRFConfirmed = st.fRFProgrammed;
    // What remains is the correction on top of the nominal frequency: in real-IF mode, 600 MHz
    // nominal and 600450100 Hz programmed leave 100 Hz if dfRF0 is 0.
    st.dfRFConfirmed = st.fRFProgrammed - st.fRF - st.dfRF0 - (st.bRealIf ? STA_REAL_IF_OFFSET_HZ : 0.0);
    st.bRetuned = 1;
    LogInfo(c == kConfirmed ? "getOvn:  fRF confirmed:  fRF=%.1fHz toggle=%d delay=%.1fmsec [%d]"
                            : "getOvn:  fRF confirmed POST TIMEOUT:  fRF=%.1fHz toggle=%d delay=%.1fmsec [%d]",
            st.fRFProgrammed, (int)st.nRfToggle, delay, st.nSymbolCounter);
}

void ConfirmFs(StaState& st) {
    Confirmation c = CheckRetune(st.bFsPending, st.nFsToggle, st.nFsToggleExpected, st.nFsToggleAck,
                                 st.nPacketsSinceFsSet, st.nConfirmTimeout, st.nQueuedPacketsAtFsSet);
    if (c == kNone) return;
    double delay = st.nPacketsSinceFsSet * st.fPacketDuration;
    if (c == kTimedOut) {
        LogInfo("getOvn:  Fs timeout:  Fs=%.1fHz dFs=%.1fHz toggle=%d delay=%.1fmsec [%d]", st.FsConfirmed,
                st.dFsConfirmed, (int)st.nFsToggle, delay, st.nSymbolCounter);
        return;
    }
    st.FsConfirmed = st.FsProgrammedCopy;
    st.dFsConfirmed = st.FsProgrammedCopy - st.Fs - st.dFs0;
    st.bRetuned = 1;
    LogInfo(c == kConfirmed ? "getOvn:  Fs confirmed:  Fs=%.1fHz dFs=%.1fHz toggle=%d delay=%.1fmsec [%d]"
                            : "getOvn:  Fs confirmed POST TIMEOUT:  Fs=%.1fHz dFs=%.1fHz toggle=%d delay=%.1fmsec [%d]",
            st.FsConfirmed, st.dFsConfirmed, (int)st.nFsToggle, delay, st.nSymbolCounter);
}

int Min(int a, int b) { return a < b ? a : b; }

}  // namespace

// Returns 0 with n samples, 2 before a tune, or the error of ReadBuffer; in that last case the
// output may be partly filled, and the counter and gain results are not set.
int getOvn(int n, int16_t* pI, int16_t* pQ, uint32_t* pFirstSampleCounter, int* pGainValue, uint32_t* pGainWord,
           int* pGapFlag) {
    StaState& st = g_StaState;
    if (pGapFlag) *pGapFlag = 0;
    if (n <= 0) return 0;
    if (!st.bBuffersAllocated) return 2;  // no tune yet: there is no stream to read
    const int spp = st.nSamplesPerPacketCopy;
    const Output out = {pI, pQ, st.bRealIf};
    int gapFlag = 0;
    int packetsDelivered = 0;

    if (st.bFirstReadPending) {
        int r = ReadBuffer(st);
        if (r) return r;
        unpackPkt(st);
        // The first packet sets the expected counter, so a tune does not begin with a gap.
        st.nNextSampleCounter = g_currentCounter;
        st.nSamplesUsed = 0;
        st.bFirstReadPending = 0;
    }

    int delivered = 0;
    // Zeros left from the last call come before the packet held in the work buffers, since they
    // stand for samples lost ahead of it.
    if (st.nZerosPending > 0) {
        int z = Min(n, st.nZerosPending);
        out.Zeros(0, z);
        st.nZerosPending -= z;
        st.nNextSampleCounter += uint32_t(z);
        delivered = z;
        gapFlag = 1;
    }
    if (delivered < n && st.nSamplesUsed < spp) {
        int k = Min(spp - st.nSamplesUsed, n - delivered);
        out.Samples(delivered, st, st.nSamplesUsed, k);
        st.nSamplesUsed += k;
        st.nNextSampleCounter += uint32_t(k);
        delivered += k;
        ++packetsDelivered;
    }

    while (delivered < n) {
        if (st.nZerosPending > 0) {
            int z = Min(n - delivered, st.nZerosPending);
            out.Zeros(delivered, z);
            st.nZerosPending -= z;
            st.nNextSampleCounter += uint32_t(z);
            delivered += z;
            if (gapFlag < 1) gapFlag = 1;
            continue;
        }
        int k = Min(n - delivered, spp);
        // 0 means the packet in the work buffers was unpacked but held back behind a gap, so it
        // must not be replaced yet.
        if (st.nSamplesUsed != 0) {
            if (st.nPacketsLeft <= 0) {
                int r = ReadBuffer(st);
                if (r) {
                    if (pGapFlag) *pGapFlag = gapFlag;
                    return r;
                }
            }
            unpackPkt(st);
        }
        // Unsigned, so a counter that went slightly backwards gives a huge gap and takes the skip
        // path instead of producing zeros.
        uint32_t gap = g_currentCounter - st.nNextSampleCounter;
        st.nSamplesUsed = k;
        if (gap == 0 || gap > st.nGapThreshold) {
            if (gap != 0) {
                gapFlag = 2;
                LogInfo("Ovn:     gap->2, %d samples are skipped", (int)gap);
            }
            out.Samples(delivered, st, 0, k);
            st.nNextSampleCounter = g_currentCounter + uint32_t(k);
            delivered += k;
            ++packetsDelivered;
        } else {
            // A lost transfer: zeros in its place keep the stream's timing; the packet follows them.
            int z = int(gap < uint32_t(k) ? gap : uint32_t(k));
            out.Zeros(delivered, z);
            // A gap of 1000 with k at 384 gives 384 zeros now and 616 later; after those the gap
            // works out as 0 and the packet is copied.
            st.nZerosPending = int(gap) - z;
            st.nNextSampleCounter += uint32_t(z);
            st.nSamplesUsed = 0;
            delivered += z;
            if (gapFlag < 1) gapFlag = 1;
            LogInfo("Ovn:     gap->1, %d samples are replaced by zeros [%d]", (int)gap, st.nSymbolCounter);
        }
    }

    // Zeros advance the counter as samples do, so going back n finds the first one.
    if (pFirstSampleCounter) *pFirstSampleCounter = st.nNextSampleCounter - uint32_t(n);
    // With two or more packets in the output, the gain reported is that of the packet before the
    // last one.
    bool spansPackets = packetsDelivered >= 2;
    if (pGainValue) *pGainValue = spansPackets ? st.nPrevGainValue : st.nGainValue;
    if (pGainWord) *pGainWord = spansPackets ? st.nPrevGainWord : st.nGainWord;
    if (pGapFlag) *pGapFlag = gapFlag;
    ConfirmRf(st);
    ConfirmFs(st);
    return 0;
}

int ovn_sta_StreamFlush(int n, int16_t* pI, int16_t* pQ) {
    StaState& st = g_StaState;
    // A chunk of 0 would never reduce total, and the loop below would not end.
    if (n <= 0) return 0;  // nothing to flush in chunks of no samples
    uint32_t bytes = 0;
    if (ovn_sta_7100_Attached() && ovn_sta_usb_GetQueuedBytes(ovn_sta_7100_Stream(), &bytes) != 0) return 2;
    // Queued bytes are rounded up to 1024-byte packets and the unread packets of the receive
    // buffer are added: 73728 bytes and 10 packets left at 336 samples make 82 * 336 = 27552.
    int64_t total = (int64_t((bytes + 1023) / 1024) + st.nPacketsLeft) * st.nSamplesPerPacketCopy;
    for (; total > 0; total -= n) {
        uint32_t first, word;
        int gain, gap;
        getOvn(n, pI, pQ, &first, &gain, &word, &gap);
        if (st.nOvn7100CommStatus) {
            LogInfo("ovn_sta_StreamFlush error -> status: %d", (int)st.nOvn7100CommStatus);
            return 2;
        }
    }
    return 0;
}
