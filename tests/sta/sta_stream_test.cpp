// The sample stream against the simulated device: gaps in the packet counter (filled, skipped,
// backwards, across the 32-bit wrap), the reported gain, retune confirmations, read failures,
// flushing and the raw dump.
#include <stdio.h>

#include <algorithm>
#include <mutex>

#include "sta_fixture.h"
#include "sta_unpack.h"

using namespace sta_test;

namespace {

// Samples in one packet of the 384-sample format, and so the step of the packet counter from one
// packet to the next.
const int kSpp = 384;

// Rewrites the counters of the packets the device sends: every counter moves by `base`, and from
// packet `jumpAt` on by `delta` more. Keeps a copy of every packet as the tuner receives it.
struct CounterRewrite {
    uint32_t base = 0;
    // Index of the first packet to get delta, counted from StartRewrite; -1 means no jump.
    int jumpAt = -1;
    // Added modulo 2^32, so a backwards jump is written as a negative number cast to unsigned.
    uint32_t delta = 0;
    uint32_t gainWords = 0;  // non-zero: packet p carries gain word (p % 50) + 1
    bool freezeToggles = false;  // both retune toggles held at 1
    // Its size is also the index of the next packet, so clearing it restarts the numbering that
    // jumpAt and gainWords go by.
    std::vector<std::vector<uint8_t>> packets;
    std::mutex lock;

    void Apply(uint8_t* buf, DWORD bytes) {
        std::lock_guard<std::mutex> g(lock);
        // Only whole packets are rewritten; a shorter tail stays as it came.
        for (DWORD off = 0; off + 1024 <= bytes; off += 1024) {
            uint8_t* p = buf + off;
            int index = int(packets.size());
            // With jumpAt 3 and delta 1000, device counters 0, 384, 768, 1152 become 0, 384, 768,
            // 2152: a gap of 1000 before packet 3.
            uint32_t counter = StaReadHeader(p).counter + base + (jumpAt >= 0 && index >= jumpAt ? delta : 0);
            uint32_t flags = StaReadHeader(p).flags;
            // Replaces the low ten bits, so packet 0 carries 1, packet 49 carries 50 and packet 50
            // carries 1 again. Neighbouring packets always differ.
            if (gainWords) flags = (flags & ~0x3FFu) | uint32_t(index % 50 + 1);
            if (freezeToggles) flags |= 0xC000u;
            for (int i = 0; i < 4; ++i) {
                p[i] = uint8_t(counter >> (8 * i));
                p[4 + i] = uint8_t(flags >> (8 * i));
            }
            // Copied after the rewrite, so the model works from the same bytes that the tuner
            // unpacks.
            packets.emplace_back(p, p + 1024);
        }
    }
};

CounterRewrite g_rewrite;

void StartRewrite() {
    {
        std::lock_guard<std::mutex> g(g_rewrite.lock);
        // Cleared before the callback is installed, so packet 0 is the first one read from here
        // on. Packets the tuner had already buffered are not in the list.
        g_rewrite.packets.clear();
    }
    tap::RewriteReads([](uint8_t* buf, DWORD bytes) { g_rewrite.Apply(buf, bytes); });
}

// What the stream should deliver for the received packets: samples, and zeros for filled gaps.
struct Expected {
    // I, Q, counter and zero grow together, one entry per output sample; skips holds indices into
    // them.
    std::vector<int16_t> I, Q;
    std::vector<uint32_t> counter;  // sample counter of each output sample
    std::vector<char> zero;
    std::vector<size_t> skips;      // output positions where the stream jumped to a new origin
};

// Rebuilds the expected output from the packets alone. The list must not be empty, and the result
// ends on a packet boundary, so it can be longer than needed.
Expected Model(const std::vector<std::vector<uint8_t>>& packets, uint32_t threshold, size_t needed) {
    Expected e;
    // Starting at the first packet's own counter gives that packet a gap of zero.
    uint32_t next = StaReadHeader(packets[0].data()).counter;
    int16_t I[kSpp], Q[kSpp];
    for (const auto& pkt : packets) {
        if (e.I.size() >= needed) break;
        uint32_t counter = StaReadHeader(pkt.data()).counter;
        // Unsigned subtraction keeps a gap across the 32-bit wrap small, while a counter that
        // steps back by 1152 gives 4294966144, far above the threshold, and so counts as a skip.
        uint32_t gap = counter - next;
        // A gap equal to the threshold is still filled; only a larger one is skipped.
        if (gap > threshold) {
            e.skips.push_back(e.I.size());
        } else {
            for (uint32_t z = 0; z < gap; ++z) {
                e.I.push_back(0);
                e.Q.push_back(0);
                e.counter.push_back(next + z);
                e.zero.push_back(1);
            }
        }
        unpackPkt384(pkt.data(), I, Q);
        for (int s = 0; s < kSpp; ++s) {
            e.I.push_back(I[s]);
            e.Q.push_back(Q[s]);
            e.counter.push_back(counter + uint32_t(s));
            e.zero.push_back(0);
        }
        next = counter + kSpp;
    }
    return e;
}

class StreamTest : public DeviceTest {
protected:
    explicit StreamTest(const char* scene = "tuner.ini") : DeviceTest(scene) {}
    void SetUp() override {
        DeviceTest::SetUp();
        InitDvbt();
    }
    void TearDown() override {
        // The callback is removed before the fields it reads are set back. g_rewrite is shared by
        // all the stream tests, so a value left here would reach the next one.
        tap::RewriteReads(nullptr);
        g_rewrite.base = g_rewrite.delta = g_rewrite.gainWords = 0;
        g_rewrite.jumpAt = -1;
        g_rewrite.freezeToggles = false;
        DeviceTest::TearDown();
    }
};

TEST_F(StreamTest, CounterGapsAreFilledOrSkipped) {
    // Block sizes place the gap within a call. In the first case three packets give 1152 samples,
    // so a call of 1652 ends 500 samples into the gap of 1000 and the next call has to deliver the
    // other 500. At the exact threshold, 122 calls of 8448 give 1030656 samples, enough to pass
    // the whole gap.
    struct Case {
        const char* name;
        uint32_t base;
        int jumpAt;
        uint32_t delta;
        std::vector<int> blocks;  // the last one repeats
        int calls;
    } cases[] = {
        {"small gap, 500 samples of the block left", 0, 3, 1000, {1652, 1000}, 12},
        {"small gap inside a packet's worth", 0, 2, 100, {384, 200}, 20},
        {"above the threshold", 0, 2, 2000000, {500}, 10},
        {"exactly the threshold", 0, 1, 1000000, {8448}, 122},
        {"backwards", 0, 4, uint32_t(-3 * kSpp), {1000}, 6},
        {"through the wrap", uint32_t(0u - 3 * kSpp - 7), -1, 0, {1000}, 6},
        {"gap across the wrap", uint32_t(0u - 3 * kSpp), 3, 5000, {777}, 20},
        {"one missing packet", 0, 5, kSpp, {8448}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a restarted stream, before the rewrite is installed, so that the
        // output begins with packet 0 of the list.
        ASSERT_EQ(ovn_sta_Restart(0, 506.0f), 0u);
        g_rewrite.base = c.base;
        g_rewrite.jumpAt = c.jumpAt;
        g_rewrite.delta = c.delta;
        StartRewrite();

        std::vector<int16_t> I, Q;
        std::vector<std::pair<size_t, int>> calls;  // start and size
        std::vector<int> flags;
        std::vector<uint32_t> firsts;
        size_t total = 0;
        for (int k = 0; k < c.calls; ++k) {
            int n = k < int(c.blocks.size()) ? c.blocks[k] : c.blocks.back();
            I.resize(total + n);
            Q.resize(total + n);
            uint32_t first = 0, word = 0;
            int gain = 0, gap = -1;
            ASSERT_EQ(getOvn(n, &I[total], &Q[total], &first, &gain, &word, &gap), 0) << k;
            calls.push_back({total, n});
            flags.push_back(gap);
            firsts.push_back(first);
            total += n;
        }
        Expected e;
        {
            std::lock_guard<std::mutex> g(g_rewrite.lock);
            e = Model(g_rewrite.packets, 1000000, total);
        }
        ASSERT_GE(e.I.size(), total);
        size_t zeros = 0;
        for (size_t s = 0; s < total; ++s) {
            ASSERT_EQ(I[s], e.I[s]) << "sample " << s;
            ASSERT_EQ(Q[s], e.Q[s]) << "sample " << s;
            zeros += e.zero[s];
        }
        // Only gaps up to the threshold become zeros. The backwards delta is a huge unsigned
        // number and is left out here, as is the case without a jump.
        if (c.delta && c.delta <= 1000000) {
            EXPECT_EQ(zeros, size_t(c.delta));
        }
        for (size_t k = 0; k < calls.size(); ++k) {
            size_t from = calls[k].first, to = from + calls[k].second;
            // 0 means an unbroken block, 1 a block with filled zeros and 2 a block in which the
            // stream jumped. The jump is tested last because it outranks the zeros.
            int want = 0;
            for (size_t s = from; s < to; ++s)
                if (e.zero[s]) want = 1;
            for (size_t skip : e.skips)
                if (skip >= from && skip < to) want = 2;
            EXPECT_EQ(flags[k], want) << "call " << k;
            // The reported counter is counted back from the block's last sample. With the 2000000
            // jump at packet 2 and counters starting at 0, the second call of 500 ends at counter
            // 2000999 and reports 2000500, although its first sample has counter 500.
            EXPECT_EQ(firsts[k], e.counter[to - 1] + 1 - uint32_t(calls[k].second)) << "call " << k;
        }
    }
}

// One-segment ISDB-T streams a single real IF: 504 samples a packet into I, the caller's Q untouched.
TEST_F(StreamTest, RealIfDeliversOnlyI) {
    ASSERT_EQ(ovn_sta_Restart(STA_ISDBT_1SEG, 1500.0f), 0u);
    StartRewrite();
    const int n = 1200;
    // Q is filled with a marker value, so any write to it would lower the count checked below.
    std::vector<int16_t> I(n), Q(n, 0x5A5A);
    uint32_t first, word;
    int gain, gap;
    ASSERT_EQ(getOvn(n, I.data(), Q.data(), &first, &gain, &word, &gap), 0);
    EXPECT_EQ(std::count(Q.begin(), Q.end(), int16_t(0x5A5A)), n);
    std::lock_guard<std::mutex> g(g_rewrite.lock);
    std::vector<int16_t> want;
    for (const auto& pkt : g_rewrite.packets) {
        int16_t real[504];
        unpackPkt504Real(pkt.data(), real);
        want.insert(want.end(), real, real + 504);
        // Three packets of 504 samples cover the 1200 requested.
        if (want.size() >= size_t(n)) break;
    }
    ASSERT_GE(want.size(), size_t(n));
    EXPECT_TRUE(std::equal(I.begin(), I.end(), want.begin()));
}

TEST_F(StreamTest, ReportedGainIsOfTheNextToLastPacketOfABlock) {
    ASSERT_EQ(ovn_sta_Restart(0, 506.0f), 0u);
    g_rewrite.gainWords = 1;
    StartRewrite();
    // Packet p carries gain p + 1. The second call finishes packet 0, takes packet 1 and ten
    // samples of packet 2, so it reports packet 1, gain 2. The third and fourth calls stay within
    // packet 2 and report 3; the last takes packet 3 and one sample of packet 4 and reports 4.
    struct {
        int n;
        int gain;
    } calls[] = {{100, 1}, {kSpp - 100 + kSpp + 10, 2}, {10, 3}, {kSpp - 20, 3}, {kSpp + 1, 4}};
    std::vector<int16_t> I(4096), Q(4096);
    for (const auto& c : calls) {
        uint32_t first, word;
        int gain, gap;
        ASSERT_EQ(getOvn(c.n, I.data(), Q.data(), &first, &gain, &word, &gap), 0);
        EXPECT_EQ(gain, c.gain) << c.n;
        EXPECT_EQ(word, uint32_t(c.gain)) << c.n;
    }
}

int ReadBlock() {
    // 8448 samples are 22 packets; the contents are thrown away.
    static std::vector<int16_t> I(8448), Q(8448);
    uint32_t first, word;
    int gain, gap;
    return getOvn(8448, I.data(), Q.data(), &first, &gain, &word, &gap);
}

// Reads until the flag clears; the number of packets unpacked meanwhile, or -1.
long ReadWhilePending(const int& pending, uint32_t& since) {
    // Both arguments refer to fields of g_StaState that change during ReadBlock, hence the
    // references. The limit of 400 blocks ends the wait if the flag never clears.
    for (int k = 0; k < 400; ++k) {
        if (ReadBlock() != 0) return -1;
        if (!pending) return long(since);
    }
    return -1;
}

TEST_F(StreamTest, RetuneConfirmationsConfirmedTimedOutAndLate) {
    ASSERT_EQ(ReadBlock(), 0);
    ASSERT_EQ(g_StaState.bRfPending, 0);  // the tune's own RF write is confirmed by the first packets
    StaState& st = g_StaState;

    ASSERT_EQ(ovn_sta_SetRF(1000), 0u);
    ASSERT_EQ(st.nRfToggleExpected, 1u);
    long packets = ReadWhilePending(st.bRfPending, st.nPacketsSinceRfSet);
    ASSERT_GT(packets, 0);
    // Staying under the time-out shows that the toggle ended the wait and not the time-out.
    EXPECT_LT(packets, long(st.nConfirmTimeout));  // the buffered packets and the device's latency
    EXPECT_EQ(st.fRFConfirmed, 506001000.0);
    EXPECT_EQ(st.dfRFConfirmed, 1000.0);

    ASSERT_EQ(ovn_sta_SetFs(50, 0), 0u);
    packets = ReadWhilePending(st.bFsPending, st.nPacketsSinceFsSet);
    ASSERT_GT(packets, 0);
    EXPECT_LT(packets, long(st.nConfirmTimeout));
    EXPECT_EQ(st.FsConfirmed, st.FsProgrammed);
    EXPECT_NEAR(st.dFsConfirmed, 50.0, 0.5);  // one fraction step is 0.48 Hz

    // Toggles that never arrive: both retunes end after the confirm time-out, the values stay.
    ASSERT_EQ(st.nRfToggle, 1u);
    ASSERT_EQ(st.nFsToggle, 1u);
    // Both toggles stand at 1 now, so holding them there hides the flips that the next two retunes
    // cause.
    g_rewrite.freezeToggles = true;
    StartRewrite();
    ASSERT_EQ(ovn_sta_SetRF(2000), 0u);
    ASSERT_EQ(ovn_sta_SetFs(-50, 0), 0u);
    packets = ReadWhilePending(st.bRfPending, st.nPacketsSinceRfSet);
    // Packets queued when the retune was made still carry the old tuning, so they are added to the
    // time-out.
    EXPECT_GE(packets, long(st.nConfirmTimeout + st.nQueuedPacketsAtRfSet));
    // The flag is looked at only between blocks, so the count may run over by one block of 22
    // packets.
    EXPECT_LT(packets, long(st.nConfirmTimeout + st.nQueuedPacketsAtRfSet) + 8448 / kSpp + 1);
    EXPECT_EQ(st.bFsPending, 0);
    EXPECT_EQ(st.fRFConfirmed, 506001000.0);
    EXPECT_NEAR(st.dFsConfirmed, 50.0, 0.5);

    // ...and are confirmed late when the toggles show up after all.
    tap::RewriteReads(nullptr);
    // The stream must keep watching for the toggle after the time-out; the late confirmation has
    // 40 blocks to arrive.
    for (int k = 0; k < 40 && st.fRFConfirmed != 506002000.0; ++k) ASSERT_EQ(ReadBlock(), 0);
    EXPECT_EQ(st.bRfPending, 0);
    EXPECT_EQ(st.fRFConfirmed, 506002000.0);
    EXPECT_NEAR(st.dFsConfirmed, -50.0, 0.5);
}

TEST_F(StreamTest, SameGainWordAsReportedLeavesNothingPending) {
    ASSERT_EQ(setgr(20, 1), 0u);
    ASSERT_EQ(g_StaState.nPendingGainWord, 20);
    for (int k = 0; k < 50 && g_StaState.nPendingGainWord != -1; ++k) ASSERT_EQ(ReadBlock(), 0);
    ASSERT_EQ(g_StaState.nPendingGainWord, -1);  // seen in a packet header
    ASSERT_EQ(g_StaState.nGainWord, 20u);
    // The word equals the one last seen in a header, so no packet would show a change to wait for.
    ASSERT_EQ(setgr(20, 1), 0u);
    EXPECT_EQ(g_StaState.nPendingGainWord, -1);
}

TEST_F(StreamTest, ReadFailuresReinitialiseOnceThenReportFlagTwo) {
    // Buffered packets are used up after this, so that the next block needs a driver read and
    // meets the injected fault.
    ASSERT_EQ(ReadBlock(), 0);
    while (g_StaState.nPacketsLeft > 0) ASSERT_EQ(ReadBlock(), 0);

    tap::Reset();
    tap::Fail(tap::Call::Read, 1, ERROR_GEN_FAILURE);
    EXPECT_EQ(ReadBlock(), 1);  // stream opened again, nothing delivered
    EXPECT_EQ(tap::Trace(), (std::vector<std::string>{"StreamStop", "BufSize", "StreamStart"}));
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, 0u);
    EXPECT_EQ(ReadBlock(), 0);

    while (g_StaState.nPacketsLeft > 0) ASSERT_EQ(ReadBlock(), 0);
    // A negative count makes each read fail, including those after the stream has been opened
    // again.
    tap::Fail(tap::Call::Read, -1, ERROR_GEN_FAILURE);
    EXPECT_EQ(ReadBlock(), 2);
    EXPECT_EQ(g_StaState.nOvn7100CommStatus, uint32_t(STA_COMM_STREAM));
    // A general read failure is reported as a stream error and not as a removal of the device.
    EXPECT_EQ(g_detaches, 0);
}

TEST_F(StreamTest, ReadFindingTheDeviceGoneReportsDetach) {
    ASSERT_EQ(ReadBlock(), 0);
    while (g_StaState.nPacketsLeft > 0) ASSERT_EQ(ReadBlock(), 0);
    // One failure with this error is enough: the call returns 2 at once and the detach callback
    // runs.
    tap::Fail(tap::Call::Read, 1, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadBlock(), 2);
    EXPECT_EQ(g_detaches, 1);
}

TEST_F(StreamTest, FlushDiscardsWhatIsQueued) {
    std::vector<int16_t> I(8448), Q(8448);
    EXPECT_EQ(ovn_sta_StreamFlush(0, I.data(), Q.data()), 0);  // nothing to flush in empty chunks
    EXPECT_EQ(ovn_sta_StreamFlush(-5, I.data(), Q.data()), 0);
    ASSERT_EQ(ReadBlock(), 0);
    int left = g_StaState.nPacketsLeft;
    uint32_t before = g_StaState.nNextSampleCounter;
    EXPECT_EQ(ovn_sta_StreamFlush(8448, I.data(), Q.data()), 0);
    // The counter must move past at least the packets that were still buffered; unsigned
    // subtraction keeps this true across a wrap.
    EXPECT_GE(g_StaState.nNextSampleCounter - before, uint32_t(left * kSpp));
}

TEST_F(StreamTest, RawDumpHoldsTheFirstHundredBuffers) {
    std::string path = TempFolder("ovn_sta_dump") + "\\dump.bin";
    EXPECT_EQ(ovn_sta_OpenDumpFile("Z:\\no\\such\\folder\\dump.bin", 10, 0), 2);
    ASSERT_EQ(ovn_sta_Restart(0, 506.0f), 0u);
    ASSERT_EQ(ovn_sta_OpenDumpFile(path.c_str(), 2666, 0), 0);
    // All rewrite settings are at their defaults here, so the packets stay unchanged and are only
    // recorded for the comparison.
    StartRewrite();
    const uint32_t bufferBytes = g_StaState.nBufferSize;
    std::vector<int16_t> I(kSpp * 384), Q(kSpp * 384);
    // The loop makes 101 calls of 384 packets each, so the stream goes on past the hundred buffers
    // that the dump may hold.
    for (int b = 0; b <= 100; ++b) {
        uint32_t first, word;
        int gain, gap;
        ASSERT_EQ(getOvn(kSpp * 384, I.data(), Q.data(), &first, &gain, &word, &gap), 0);
    }
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Room for one buffer more than expected, so that a dump that is too long fails the size
    // check.
    std::vector<uint8_t> file(size_t(bufferBytes) * 101);
    size_t got = fread(file.data(), 1, file.size(), f);
    fclose(f);
    ASSERT_EQ(got, size_t(bufferBytes) * 100);
    std::lock_guard<std::mutex> g(g_rewrite.lock);
    for (size_t p = 0; p < got / 1024; ++p)
        ASSERT_EQ(memcmp(&file[p * 1024], g_rewrite.packets[p].data(), 1024), 0) << "packet " << p;
}

// The capture can end the process: run in a child process of this test program.
TEST_F(StreamTest, RawDumpWithExitFlagEndsTheProcessAfterTheCapture) {
    char child[MAX_PATH];
    // The variable is set only in the child, where it carries the dump path; the parent takes the
    // code below this branch.
    if (GetEnvironmentVariableA("OVN_STA_DUMP_CHILD", child, MAX_PATH)) {
        ASSERT_EQ(ovn_sta_OpenDumpFile(child, 0, 1), 0);
        std::vector<int16_t> I(kSpp * 384), Q(kSpp * 384);
        for (int b = 0; b <= 100; ++b) {
            uint32_t first, word;
            int gain, gap;
            ASSERT_EQ(getOvn(kSpp * 384, I.data(), Q.data(), &first, &gain, &word, &gap), 0);
            // Reached with b at 100 only if the process outlived the capture. The failed assertion
            // then gives the child a non-zero exit code.
            ASSERT_LT(b, 100) << "still running after the capture";
        }
        return;
    }
    std::string path = TempFolder("ovn_sta_dump") + "\\exit_dump.bin";
    // A file from an earlier run could otherwise satisfy the size check at the end.
    DeleteFileA(path.c_str());
    // Set before CreateProcessA, because the child inherits a copy of this environment, and
    // removed again right after the start.
    SetEnvironmentVariableA("OVN_STA_DUMP_CHILD", path.c_str());
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string cmd = std::string("\"") + exe + "\" --gtest_filter=StreamTest.RawDumpWithExitFlag*";
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi;
    ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    SetEnvironmentVariableA("OVN_STA_DUMP_CHILD", nullptr);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u);
    WIN32_FILE_ATTRIBUTE_DATA fa;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fa));
    // 16 x 0x6000 is 393216 bytes, or 384 packets, for each of the hundred buffers. The total of
    // 39321600 bytes fits in the low half of the size.
    EXPECT_EQ(fa.nFileSizeLow, 100u * 16 * 0x6000);
}

class DropSceneTest : public StreamTest {
protected:
    DropSceneTest() : StreamTest("drops.ini") {}
};

// Packets the device itself loses, while its counter wraps: zeros in their place, nothing skipped.
TEST_F(DropSceneTest, PacketsLostByTheDeviceBecomeZeros) {
    StartRewrite();
    const int n = 1000, calls = 30;
    std::vector<int16_t> I(n * calls), Q(n * calls);
    std::vector<int> flags;
    for (int k = 0; k < calls; ++k) {
        uint32_t first, word;
        int gain, gap;
        ASSERT_EQ(getOvn(n, &I[k * n], &Q[k * n], &first, &gain, &word, &gap), 0);
        flags.push_back(gap);
    }
    std::lock_guard<std::mutex> g(g_rewrite.lock);
    Expected e = Model(g_rewrite.packets, 1000000, I.size());
    size_t zeros = 0;
    for (size_t s = 0; s < I.size(); ++s) {
        ASSERT_EQ(I[s], e.I[s]) << s;
        ASSERT_EQ(Q[s], e.Q[s]) << s;
        zeros += e.zero[s];
    }
    // The scene loses four packets within these 30000 samples, which makes 1536 zeros.
    EXPECT_EQ(zeros, 4u * kSpp);
    EXPECT_TRUE(e.skips.empty());
    EXPECT_LT(e.counter.back(), e.counter.front());  // through the wrap
    EXPECT_EQ(std::count(flags.begin(), flags.end(), 2), 0);
    // 1536 zeros cannot fit in one call of 1000 samples, so at least two calls must report a
    // filled gap.
    EXPECT_GE(std::count(flags.begin(), flags.end(), 1), 2);
}

}  // namespace
