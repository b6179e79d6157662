// The decoder thread behind the hand-off: a test producer fills records, soft bits and slots as the
// symbol chain does and drives the lifecycle requests; the packets reach the application's data
// callback through the control layer in its run state.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ChanDec.h"
#include "ChanDecConstruct.h"
#include "CtrlCallees.h"
#include "CtrlRecord.h"
#include "InnerDeInterleave.h"
#include "SymbolHandoff.h"
#include "coded_stream.h"
#include "decode_fixture.h"
#include "symbol_stream.h"

namespace {

DemodHandle g_h;
std::mutex g_lock;
std::vector<uint8_t> g_data;
std::vector<uint32_t> g_statuses;
size_t g_statusesBeforeData = 0;

void OnData(const char* d, size_t length, size_t, void*, uint32_t) {
  std::lock_guard<std::mutex> g(g_lock);
  if (g_data.empty()) g_statusesBeforeData = g_statuses.size();
  g_data.insert(g_data.end(), d, d + length);
}
void OnStatus(uint32_t status, float*, void*) {
  std::lock_guard<std::mutex> g(g_lock);
  g_statuses.push_back(status);
}
int NoLed(int) { return 0; }

bool WaitFor(HANDLE h, DWORD ms) { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }

bool Eventually(const std::function<bool()>& pred, DWORD ms = 10000) {
  const DWORD start = GetTickCount();
  while (!pred()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(1);
  }
  return true;
}

class DecoderThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedCallees = g_ctrlCallees;
    g_ctrlCallees.staSetLockLED = NoLed;
    ASSERT_NE(OvnDemodControlInit(DEMOD_MODE_CLIENT, DEMOD_STANDARD_DVBT, nullptr, &g_h, ""), nullptr);
    g_ctrl.mode = DEMOD_MODE_STANDALONE;
    g_ctrl.state = STATE_RUN;
    OvnDemodRegisterDataCallback(OnData);
    OvnDemodRegisterStatusCallback(OnStatus);
    g_data.clear();
    g_statuses.clear();
    memset(&g_h, 0, sizeof g_h);
    ASSERT_EQ(ChanDecStart(&g_h), 1);
  }
  void TearDown() override {
    ChanDecStop(&g_h);
    EXPECT_EQ(g_h.hChD.pcDeIntLLR, nullptr);
    OvnDemodControlExit();
    g_ctrlCallees = savedCallees;
  }

  void Tune(StreamMode m) { TuneFor(&g_h, m); }

  // One symbol handed over as the per-symbol driver does; soft bits only in states 5 to 7.
  void Handover(int state, const int8_t* soft, int symbolNumber) {
    SymbolHandoff& s = g_handoff;
    if (s.nSymInSlot == 0) {
      // Symbols come at the pace of the air: the decoder keeps up within a few slots.
      ASSERT_TRUE(Eventually([] {
        return (g_handoff.nDemodSemCnt - g_handoff.nDecodeSemCnt + CHAN_DEC_SLOTS) % CHAN_DEC_SLOTS <= 2;
      }));
      ASSERT_EQ(ChanDecTakeFreeSlot(10000), WAIT_OBJECT_0) << "free slot";
    }
    ChdThreadParamT& r = s.ChanDecThreadData[s.nChdParamIdx];
    memset(&r, 0, sizeof r);
    r.OfdmState = state;
    r.symbolCounter = ++counter;
    r.N = g_h.hofdm.N;
    r.symbol = symbolNumber % 68;
    r.frame = (symbolNumber / 68) % 4;
    if (state >= 5) {
      const int x = (s.nDemodSemCnt * s.nSymPerSlot + s.nSymInSlot) * g_h.hChD.softBitsPerSymbol +
                    g_h.hChD.hpPuncturePeriod;
      memcpy(g_h.hChD.pcDeIntLLR + x, soft, (size_t)g_h.hChD.softBitsPerSymbol);
      r.pSoftBits = g_h.hChD.pcDeIntLLR + x;
      r.softBitOffset = x;
    }
    s.hDecodeSlotRing[s.nDemodSemCnt].recordIndex[s.nSymInSlot] = s.nChdParamIdx;
    s.nChdParamIdx = (s.nChdParamIdx + 1) % CHAN_DEC_RECORDS;
    if (++s.nSymInSlot == s.nSymPerSlot) {
      s.hDecodeSlotRing[s.nDemodSemCnt].symbolCount = s.nSymPerSlot;
      ASSERT_TRUE(ChanDecHandOverSlot());
      s.nDemodSemCnt = (s.nDemodSemCnt + 1) % CHAN_DEC_SLOTS;
      s.nSymInSlot = 0;
    }
  }

  // Builds the decoder as the lifecycle step does and waits for the acknowledgement.
  void Construct() {
    ChanDecReqConstruct(&g_h);
    const DWORD r = WaitForMultipleObjects(2, g_handoff.hConstructReplies, FALSE, 10000);
    ASSERT_EQ(r, WAIT_OBJECT_0) << "construct acknowledged";
  }

  bool Drained() {
    return Eventually([] { return g_handoff.nDecodeSemCnt == g_handoff.nDemodSemCnt; });
  }

  // Runs a stream through states 5 to 7 as the symbol chain reacts to the lock events.
  void Run(const SymbolStream& stream, int first, int count) {
    int state = 5;
    for (int n = first; n < first + count; ++n) {
      if (WaitFor(g_handoff.hTsAcquiredEvent, 0)) state = 6;
      if (WaitFor(g_handoff.hTsDegradedEvent, 0)) state = 7;
      states.push_back(state);
      Handover(state, stream.Symbol(n), n);
    }
  }

  ControlCallees savedCallees;
  int counter = 0;
  std::vector<int> states;
};

}  // namespace

// Both slot sizes: 8K with one record per slot on a library that ships, 2K with four.
TEST_F(DecoderThreadTest, DeliversTheSourcePacketsWithSignalAcquiredFirst) {
  for (StreamMode m : {StreamMode{8192, 6, 1}, StreamMode{2048, 2, 0}}) {
    SCOPED_TRACE(m.fftSize);
    const int symbols = m.fftSize == 8192 ? 700 : 3000;
    const std::vector<uint8_t> ts = TestPackets(PacketsCarried(m, symbols) + 2, 3);
    const SymbolStream stream(m, ts, 0.0f, 1);
    Tune(m);
    // Joined well after the transmission began, as a receiver does (the interleavers are full).
    const int first = 40;
    for (int n = 0; n < first; ++n) Handover(1, nullptr, n);
    Construct();
    Run(stream, first, symbols - first);
    ASSERT_TRUE(Drained());
    std::vector<uint8_t> data;
    {
      std::lock_guard<std::mutex> g(g_lock);
      data = g_data;
      ASSERT_FALSE(g_statuses.empty());
      EXPECT_EQ(g_statuses[0], (uint32_t)SIGNAL_ACQUIRED);
      EXPECT_EQ(g_statusesBeforeData, 1u);
    }
    const Delivery d = CompareWithSource(ts, data);
    EXPECT_EQ(d.wrong + d.flagged, 0);
    // Delivery opens after the first quarter second locked with no uncorrectable packet.
    EXPECT_GT(d.matched, PacketsCarried(m, symbols) * 45 / 100);
    EXPECT_EQ(states.back(), 6);
    EXPECT_EQ(g_h.hChD.stats.playback, 1);
    ChanDecReqDestruct(&g_h);
    ASSERT_TRUE(WaitFor(g_handoff.hDecoderDestructAckEvent, 5000));
    g_data.clear();
    g_statuses.clear();
    g_ctrl.bSignalAcquiredSent = 0;
    states.clear();
  }
}

// A destruct while already destructed is acknowledged at once; a construct clears an old
// acknowledgement, so that only the new destruct's answer is seen.
TEST_F(DecoderThreadTest, DestructRequestsAreAnsweredInEveryState) {
  ChanDecReqDestruct(&g_h);
  EXPECT_TRUE(WaitFor(g_handoff.hDecoderDestructAckEvent, 5000));
  Tune(StreamMode{8192, 4, 0});
  Construct();
  EXPECT_FALSE(WaitFor(g_handoff.hDecoderDestructAckEvent, 0));
  EXPECT_EQ(g_h.hChD.constructed, 1);
  ChanDecReqDestruct(&g_h);
  EXPECT_TRUE(WaitFor(g_handoff.hDecoderDestructAckEvent, 5000));
  EXPECT_TRUE(Eventually([] { return g_h.hChD.constructed == 0; }));
}

// New parameters while the tables load: the construct completes, then the destruct is answered;
// the construct answer of the overtaken build is gone by then, so the next construct waits for its
// own.
TEST_F(DecoderThreadTest, DestructPendingOvertakingAConstructLeavesNoStaleAnswer) {
  Tune(StreamMode{8192, 6, 1});
  ChanDecReqConstruct(&g_h);
  ChanDecReqDestructPending(&g_h);
  for (int n = 0; n < 4; ++n) Handover(3, nullptr, n);  // slots keep coming in state 3
  ASSERT_TRUE(Eventually([] { return WaitFor(g_handoff.hDecoderDestructAckEvent, 0); }));
  EXPECT_FALSE(WaitFor(g_handoff.hDecoderConstructAckEvent, 0));
  EXPECT_FALSE(WaitFor(g_handoff.hDecoderConstructNakEvent, 0));
  EXPECT_EQ(g_h.hChD.constructed, 0);
  Construct();
  EXPECT_EQ(g_h.hChD.constructed, 1);
}

// The loading thread reports a library it cannot find; the table set names each mode's library as
// the construct does.
TEST_F(DecoderThreadTest, NamesAndLoadsTheBitDeinterleaveLibrary) {
  char missing[] = "BitDlvNoSuchMode";
  EXPECT_EQ(DecoderLoadThread(missing), (DWORD)-1);
  EXPECT_EQ(DecoderLoadResult, -1);
  struct Case {
    StreamMode mode;
    int gpuTask;
    const char* library;
    int softBits;
  } cases[] = {{{8192, 4, 1}, 0, "bitdlv8k_16qam_1over2.dll", 24192},
               {{8192, 4, 1}, 2, "bitdlv8k_16qam_2over3.dll", 32256},
               {{2048, 2, 0}, 0, "bitdlv2k_qpsk_1over2.dll", 3024},
               {{8192, 6, 4}, 0, "bitdlv8k_64qam_7over8.dll", 63504}};
  for (const Case& c : cases) {
    Tune(c.mode);
    g_h.hChD.gpuTask = c.gpuTask;
    HANDLE loader = nullptr;
    ChanDecDecoderConstruct(&g_h, &loader);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(WaitFor(loader, 10000));
    CloseHandle(loader);
    ASSERT_EQ(DecoderLoadResult, 1);
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(g_bitDlv.library, path, sizeof path), 0u);
    std::string name(path);
    name = name.substr(name.find_last_of("\\/") + 1);
    for (char& ch : name) ch = (char)tolower((unsigned char)ch);
    EXPECT_EQ(name, c.library);
    EXPECT_EQ(g_h.hChD.softBitsPerSymbol, c.softBits);
    EXPECT_NE(g_bitDlv.evenTable, nullptr);
    EXPECT_EQ(g_bitDlv.bitsPerSymbol, (c.mode.fftSize == 8192 ? 6048 : 1512) * c.mode.bitsPerCell);
    g_h.hChD.constructed = 1;
    ChanDecDecoderDestruct(&g_h.hChD);
    EXPECT_EQ(g_bitDlv.library, nullptr);
  }
  g_h.hChD.gpuTask = 0;
}

// Dropping filled slots at a destruct moves the consumer one slot per count taken and returns as
// many free slots, whatever the producer's index has reached meanwhile.
TEST_F(DecoderThreadTest, DestructDropsQueuedSlotsOnePerCount) {
  ChanDecStop(&g_h);  // no thread: the slot accounting by hand
  SymbolHandoff& s = g_handoff;
  s.hDecodeSemaphore = CreateSemaphoreA(nullptr, 0, CHAN_DEC_MAX_QUEUED, nullptr);
  s.hFreeSlotSemaphore = CreateSemaphoreA(nullptr, 0, CHAN_DEC_MAX_QUEUED, nullptr);
  s.nFreeSlots = CHAN_DEC_MAX_QUEUED;
  s.nFilledSlots = 0;
  for (int k = 0; k < 6; ++k) ASSERT_EQ(ChanDecTakeFreeSlot(0), WAIT_OBJECT_0);
  for (int k = 0; k < 5; ++k) ASSERT_TRUE(ChanDecHandOverSlot());
  s.nDecodeSemCnt = 601;
  s.nDemodSemCnt = 4;  // five filled and one being filled
  ChanDecDecoderDestruct(&g_h.hChD);
  EXPECT_EQ(s.nDecodeSemCnt, 2);
  EXPECT_EQ(s.nFilledSlots, 0);
  EXPECT_EQ(s.nFreeSlots, CHAN_DEC_MAX_QUEUED - 1);  // the slot still being filled is not returned
  CloseHandle(s.hDecodeSemaphore);
  CloseHandle(s.hFreeSlotSemaphore);
  s.hDecodeSemaphore = s.hFreeSlotSemaphore = nullptr;
  ASSERT_EQ(ChanDecStart(&g_h), 1);
}

// The slot counts behind the semaphores: a producer and a consumer on two threads, each waiting
// for the other in turn, the consumer for one to three slots at a time, hand over every slot
// exactly once.
TEST_F(DecoderThreadTest, SlotCountsWakeTheWaitingSideExactlyOnce) {
  ChanDecStop(&g_h);
  SymbolHandoff& s = g_handoff;
  s.hDecodeSemaphore = CreateSemaphoreA(nullptr, 0, CHAN_DEC_MAX_QUEUED, nullptr);
  s.hFreeSlotSemaphore = CreateSemaphoreA(nullptr, 0, CHAN_DEC_MAX_QUEUED, nullptr);
  s.nFreeSlots = 3;  // a short queue, so that both sides wait often
  s.nFilledSlots = 0;
  const int kSlots = 20000;
  struct Consumer {
    static DWORD WINAPI Run(LPVOID arg) {
      int* taken = static_cast<int*>(arg);
      while (*taken < kSlots) {
        const LONG batch = std::min<LONG>(1 + (*taken / 7) % 3, kSlots - *taken);
        LONG got = ChanDecTakeFilledSlot(batch) ? 1 : 0;
        if (!got) {
          const DWORD r = WaitForSingleObject(g_handoff.hDecodeSemaphore, (*taken & 7) ? INFINITE : 0);
          got = r == WAIT_OBJECT_0 ? batch : ChanDecWithdrawSlotWait(batch);
        }
        *taken += got;
        ChanDecReturnSlot(got);
      }
      return 0;
    }
  };
  int taken = 0, timeouts = 0;
  HANDLE consumer = CreateThread(nullptr, 0, Consumer::Run, &taken, 0, nullptr);
  for (int k = 0; k < kSlots; ++k) {
    DWORD r;
    while ((r = ChanDecTakeFreeSlot(k % 5 ? 1 : 0)) == WAIT_TIMEOUT) ++timeouts;
    ASSERT_EQ(r, WAIT_OBJECT_0);
    ASSERT_TRUE(ChanDecHandOverSlot());
  }
  ASSERT_EQ(WaitForSingleObject(consumer, 20000), WAIT_OBJECT_0);
  CloseHandle(consumer);
  EXPECT_EQ(taken, kSlots);
  EXPECT_EQ(s.nFreeSlots, 3);
  EXPECT_EQ(s.nFilledSlots, 0);
  EXPECT_EQ(WaitForSingleObject(s.hDecodeSemaphore, 0), (DWORD)WAIT_TIMEOUT);  // no wake-up left over
  EXPECT_EQ(WaitForSingleObject(s.hFreeSlotSemaphore, 0), (DWORD)WAIT_TIMEOUT);
  CloseHandle(s.hDecodeSemaphore);
  CloseHandle(s.hFreeSlotSemaphore);
  s.hDecodeSemaphore = s.hFreeSlotSemaphore = nullptr;
  ASSERT_EQ(ChanDecStart(&g_h), 1);
}

// The statistics of a new run start at its construct, on the decoder thread: whatever an old run's
// queued slots left in them is gone, and the windows are those the OFDM set-up computed.
TEST_F(DecoderThreadTest, ConstructStartsTheStatisticsAfresh) {
  ChanDecStats& s = g_h.hChD.stats;
  s.totalPackets = 12345, s.totalUncorrectable = 17, s.secondsCounted = 9, s.outageSeconds = 4, s.playback = 1;
  s.ber16 = 0.5f;
  Tune(StreamMode{8192, 6, 1});
  Construct();
  EXPECT_EQ(s.totalPackets, 0);
  EXPECT_EQ(s.totalUncorrectable, 0);
  EXPECT_EQ(s.secondsCounted, 0);
  EXPECT_EQ(s.outageSeconds, 0);
  EXPECT_EQ(s.playback, 0);
  EXPECT_EQ(s.ber16, -1.0f);
  EXPECT_EQ(s.symbolsPerSecond, 1082);  // 8 MHz, 8K, guard 1/32
  EXPECT_EQ(s.symbolsPerQuarter, 271);
  EXPECT_EQ(s.rsfrThreshold, 0.001f);
  EXPECT_EQ(s.expectedSymbol, -1);
}
