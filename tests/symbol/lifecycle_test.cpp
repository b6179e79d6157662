// Decoder lifecycle control and the per-symbol driver's state watch: the OfdmState from the TPS
// decoder's state and the decoder's answers, the large-phase watchdog, the lock events and the
// time-out table.
#include <gtest/gtest.h>

#include "ovn_sta.h"
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "CtrlRecord.h"
#include "DemodHandle.h"
#include "decoder/SymbolHandoff.h"
#include "symbol/SymbolChain.h"
#include "symbol/SymbolTimeouts.h"
#include "symbol/TpsControl.h"
#include "symbol/TpsDecode.h"
#include "test_log.h"

namespace {

HANDLE& Event(HANDLE& e, bool manual) {
  if (!e) e = CreateEventA(nullptr, manual, FALSE, nullptr);
  return e;
}

// The hand-off's lifecycle and lock events, all clear.
void ClearEvents() {
  SymbolHandoff& s = g_handoff;
  HANDLE* autoReset[] = {&s.hDecoderConstructEvent, &s.hDecoderDestructEvent, &s.hDecoderDestructPendingEvent,
                         &s.hDecoderConstructAckEvent, &s.hDecoderConstructNakEvent, &s.hTsAcquiredEvent,
                         &s.hTsDegradedEvent, &s.hReacquireEvent};
  for (HANDLE* e : autoReset) ResetEvent(Event(*e, false));
  ResetEvent(Event(s.hDecoderDestructAckEvent, true));
  s.hConstructReplies[0] = s.hDecoderConstructAckEvent;
  s.hConstructReplies[1] = s.hDecoderConstructNakEvent;
}

bool Set(HANDLE e) { return WaitForSingleObject(e, 0) == WAIT_OBJECT_0; }

struct Lifecycle {
  Lifecycle() {
    ClearEvents();
    h = new DemodHandle();
    h->pStaState = &g_StaState;  // the modulation update chooses the LNA threshold from the tuner's figures
    h->hofdm.ofdmState = OFDM_WAIT_TPS;
    h->hofdm.N = 8192;
    h->hofdm.dataCarriers = 6048;
    h->hofdm.tt.state = 1;
    h->tps.constellation = 2;
    h->tps.hierarchy = 0;
    h->tps.hpRate = 1;
    h->tps.position = 67;
    h->tps.frameNumber = 1;
    h->hofdm.scatteredIdx = (1 * 68 + 67) % 8;  // the ring aligned with the decoder's position
  }
  ~Lifecycle() { delete h; }
  // One symbol with the TPS decoder in state tps; the decoder's position follows the chain's.
  void Symbol(uint16_t tps, double dphase = 0.0) {
    OfdmBlock& o = h->hofdm;
    o.symbolCounter += 1;
    o.scatteredIdx = (o.scatteredIdx + 1) % 8;
    h->tps.position = (h->tps.position + 1) % 68;
    if (h->tps.position == 0) h->tps.frameNumber = (h->tps.frameNumber + 1) % 4;
    OfdmSymTpsControl(h, 0, dphase, tps);
  }
  DemodHandle* h;
};

}  // namespace

TEST(Lifecycle, LargePhaseWatchdog) {
  struct Case {
    const char* what;
    int quietFirst;
    std::vector<double> steps;
    int firesAt;  // 1-based index into steps, 0: never
  } cases[] = {
      {"alternating +-0.25", 0, {0.25, -0.25, 0.25, -0.25, 0.25, -0.25, 0.25, -0.25, 0.25, -0.25, 0.25}, 10},
      {"steady +0.25", 0, std::vector<double>(20, 0.25), 0},
      {"a burst after a quiet stretch", 30, {0.25, -0.25, 0.25, -0.25, 0.25, -0.25, 0.25, -0.25, 0.25, -0.25, 0.25}, 0},
  };
  for (const Case& c : cases) {
    Lifecycle l;
    for (int i = 0; i < c.quietFirst; ++i) l.Symbol(TPS_SYNC_SEARCH);
    int fired = 0;
    for (size_t i = 0; i < c.steps.size() && !fired; ++i) {
      l.Symbol(TPS_SYNC_SEARCH, c.steps[i]);
      if (l.h->hofdm.ofdmState == OFDM_LARGE_DPHASE) fired = (int)i + 1;
    }
    EXPECT_EQ(fired, c.firesAt) << c.what;
  }
  // A score worn down over a very long quiet run neither wraps round nor stops counting.
  Lifecycle l;
  l.h->hofdm.dphaseScore = INT_MIN;
  l.Symbol(TPS_SYNC_SEARCH);
  EXPECT_EQ(l.h->hofdm.ofdmState, OFDM_WAIT_TPS);
  EXPECT_EQ(l.h->hofdm.dphaseScore, TPS_CONTROL_DPHASE_FLOOR);
}

TEST(Lifecycle, ConstructSettleAcknowledgeAndDecode) {
  struct Case {
    const char* what;
    int pilotSettleAtTps;  // pilotSettle when the parameters arrive
    bool decodingDisabled;
    bool refuse;
    bool staleAck;  // an acknowledgement of an earlier construct still set at the request
    int expectSettlingSymbols;  // symbols in state 2 before 4
    int finalState;
  } cases[] = {
      {"settled pilots", 8, false, false, false, 0, OFDM_DECODING},
      {"pilots settle two symbols later", 6, false, false, false, 2, OFDM_DECODING},
      {"decoding disabled", 8, true, false, false, 0, OFDM_WAIT_DECODER},
      {"construct refused", 8, false, true, false, 0, OFDM_DECODER_ERROR},
      {"stale acknowledgement", 8, false, false, true, 0, OFDM_DECODING},
  };
  for (const Case& c : cases) {
    Lifecycle l;
    OfdmBlock& o = l.h->hofdm;
    l.h->control.decodingDisabled = c.decodingDisabled;
    o.pilotSettle = c.pilotSettleAtTps - 1;
    if (c.staleAck) SetEvent(g_handoff.hDecoderConstructAckEvent);
    l.Symbol(TPS_NEW_PARAMETERS);
    EXPECT_TRUE(Set(g_handoff.hDecoderConstructEvent)) << c.what;
    EXPECT_EQ(o.bitsPerCarrier, 6) << c.what;
    int settling = 0;
    while (o.ofdmState == OFDM_CONSTRUCT_SETTLING && settling < 20) {
      ++settling;
      l.Symbol(TPS_LOCKED);
    }
    EXPECT_EQ(settling, c.expectSettlingSymbols) << c.what;
    ASSERT_EQ(o.ofdmState, OFDM_WAIT_DECODER) << c.what;
    o.tt.state = c.staleAck ? 2 : 1;  // converged timing must not start decoding on a stale answer
    l.Symbol(TPS_LOCKED);
    EXPECT_EQ(o.ofdmState, OFDM_WAIT_DECODER) << c.what;  // no answer yet
    o.tt.state = 1;
    SetEvent(c.refuse ? g_handoff.hDecoderConstructNakEvent : g_handoff.hDecoderConstructAckEvent);
    l.Symbol(TPS_LOCKED);
    if (c.refuse) {
      EXPECT_TRUE(Set(g_handoff.hDecoderDestructEvent)) << c.what;
    } else {
      EXPECT_EQ(o.ofdmState, OFDM_WAIT_DECODER) << c.what;  // timing not converged yet
      o.tt.state = 2;
      l.Symbol(TPS_LOCKED);
    }
    EXPECT_EQ(o.ofdmState, c.finalState) << c.what;
  }
}

// New parameters tear the decoder down and build it again; what is sent depends on how far the
// construct had come.
TEST(Lifecycle, NewParametersRebuildTheDecoder) {
  struct Case {
    const char* what;
    int state;              // OfdmState when the parameters arrive
    bool ackWaiting;        // the construct acknowledgement is set but not yet seen
    bool ackSeen;           // ... or already seen
    bool expectPending;     // a destruct-pending request rather than a destruct
  } cases[] = {
      {"while decoding", OFDM_TS_LOCKED, false, true, false},
      {"while the construct is under way", OFDM_WAIT_DECODER, false, false, true},
      {"after an acknowledgement not yet polled", OFDM_WAIT_DECODER, true, false, false},
      {"after an acknowledgement seen", OFDM_WAIT_DECODER, false, true, false},
  };
  struct Seen {
    int stateAfter, stateWaiting, stateRebuilt;
    bool pending, destruct, destructAfterAck, construct;
    int pendingLines, tpsLines;
  };
  for (const Case& c : cases) {
    auto run = [&c] {
      Seen seen{};
      Lifecycle l;
      OfdmBlock& o = l.h->hofdm;
      o.pilotSettle = 20;
      l.Symbol(TPS_NEW_PARAMETERS);  // first parameters: construct
      l.Symbol(TPS_LOCKED);
      ClearEvents();
      if (c.ackSeen) {
        SetEvent(g_handoff.hDecoderConstructAckEvent);
        l.Symbol(TPS_LOCKED);
      }
      if (c.ackWaiting) SetEvent(g_handoff.hDecoderConstructAckEvent);
      o.ofdmState = c.state;
      const size_t mark = LogMark();
      l.Symbol(TPS_NEW_PARAMETERS);
      seen.stateAfter = o.ofdmState;
      seen.pending = Set(g_handoff.hDecoderDestructPendingEvent);
      seen.destruct = Set(g_handoff.hDecoderDestructEvent);
      seen.pendingLines = LogCount(mark, "OFDMsym: NEW TPS PARAMETERS WHILE OLD VERSION IS STILL CONSTRUCTED");
      seen.tpsLines = LogCount(mark, "OFDMsym: TPS: frameNum=");
      // The obsolete construct completes: a decoder that ignored the pending request is destroyed.
      if (c.expectPending) {
        SetEvent(g_handoff.hDecoderConstructAckEvent);
        l.Symbol(TPS_LOCKED);
        seen.destructAfterAck = Set(g_handoff.hDecoderDestructEvent);
      }
      l.Symbol(TPS_LOCKED);
      seen.stateWaiting = o.ofdmState;
      SetEvent(g_handoff.hDecoderDestructAckEvent);
      l.Symbol(TPS_LOCKED);
      seen.construct = Set(g_handoff.hDecoderConstructEvent);
      seen.stateRebuilt = o.ofdmState;
      return seen;
    };
    // The log drops a line rather than wait for a busy writer: a scenario whose lines went
    // missing is played again.
    Seen seen = run();
    for (int again = 0; again < 3 && (seen.tpsLines != 1 || seen.pendingLines != c.expectPending); ++again) seen = run();
    EXPECT_EQ(seen.stateAfter, OFDM_RECONSTRUCT_PENDING) << c.what;
    EXPECT_EQ(seen.pending, c.expectPending) << c.what;
    EXPECT_EQ(seen.destruct, !c.expectPending) << c.what;
    EXPECT_EQ(seen.pendingLines, c.expectPending) << c.what;
    EXPECT_EQ(seen.tpsLines, 1) << c.what;
    EXPECT_EQ(seen.destructAfterAck, c.expectPending) << c.what;
    EXPECT_EQ(seen.stateWaiting, OFDM_RECONSTRUCT_PENDING) << c.what;  // waits for the acknowledgement
    EXPECT_TRUE(seen.construct) << c.what;
    EXPECT_EQ(seen.stateRebuilt, OFDM_WAIT_DECODER) << c.what;
  }
}

// A lock event left by an earlier decoder moves no state that waits for a new one.
TEST(Lifecycle, LockEventsCountOnlyWhileDecoding) {
  struct Case {
    int state;
    bool acquired, degraded;
    int expect;
  } cases[] = {{OFDM_RECONSTRUCT_PENDING, true, false, OFDM_RECONSTRUCT_PENDING},
               {OFDM_WAIT_DECODER, true, true, OFDM_WAIT_DECODER},
               {OFDM_DECODING, true, false, OFDM_TS_LOCKED},
               {OFDM_TS_LOCKED, true, true, OFDM_DEGRADED},
               {OFDM_DEGRADED, true, false, OFDM_TS_LOCKED}};
  for (const Case& c : cases) {
    ClearEvents();
    OfdmBlock o{};
    o.ofdmState = c.state;
    if (c.acquired) ChanDecSetLockEvent(g_handoff.hTsAcquiredEvent);
    if (c.degraded) ChanDecSetLockEvent(g_handoff.hTsDegradedEvent);
    OfdmSymLockEvents(&o);
    EXPECT_EQ(o.ofdmState, c.expect) << c.state;
    EXPECT_FALSE(Set(g_handoff.hTsAcquiredEvent));  // consumed either way
  }
}

// The time-out table: a limit L fires on the (L+1)-th consecutive symbol in the state.
TEST(Lifecycle, StateTimeouts) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> run;  // (OfdmState, symbols)
    int N;
    bool decodingDisabled, ate;
    int trackerState;
    int reacquireAfter;  // symbols into the last state, -1 never
    int firesOn;         // 1-based symbol of the whole run, 0 never
    int demodState;
    const char* message;
  } cases[] = {
      {"TPS", {{1, 204}}, 8192, false, false, 1, -1, 204, DEMOD_FAILED, "DVBTdem: TPS acquisition timeout"},
      {"2 then 3", {{2, 150}, {3, 200}}, 8192, false, false, 1, -1, 0, DEMOD_ACQUIRED, nullptr},
      {"3", {{3, 302}}, 8192, false, false, 1, -1, 302, DEMOD_FAILED, "DVBTdem: State 3 timeout"},
      {"4 disabled", {{4, 3000}}, 8192, true, false, 1, -1, 0, DEMOD_ACQUIRED, nullptr},
      {"4 in 8K", {{4, 600}}, 8192, false, false, 1, -1, 513, DEMOD_FAILED,
       "DVBTdem: false acquisition (timeTrack has not converged)"},
      {"4 in 2K converged", {{4, 2100}}, 2048, false, false, 2, -1, 2049, DEMOD_FAILED, "DVBTdem: Decoder failed to load"},
      {"5", {{5, 200}}, 8192, false, false, 2, -1, 135, DEMOD_TS_SYNC_TIMEOUT, "DVBTdem: TS sync timeout"},
      {"6", {{6, 5000}}, 8192, false, false, 2, -1, 0, DEMOD_LOCKED, nullptr},
      {"7 re-acquire", {{6, 10}, {7, 30}}, 8192, false, false, 2, 10, 21, DEMOD_HIGH_BER, "DVBTdem: high BER bailout"},
      {"7 with ATE", {{7, 1300}}, 8192, false, true, 2, 5, 0, DEMOD_ACQUIRED, nullptr},
      {"7 forced", {{7, 1300}}, 8192, false, false, 2, -1, 1201, DEMOD_HIGH_BER,
       "DVBTdem: high BER bailout forced after 1200 symbols"},
      {"large dphase", {{-7, 1}}, 8192, false, false, 1, -1, 1, DEMOD_FAILED, "DVBTdem: false acquisition (large dphase)"},
      {"hierarchy", {{-3, 1}}, 8192, false, false, 1, -1, 1, DEMOD_HIERARCHY_UNSUPPORTED,
       "DVBTdem: TPS Hierarchy > 0 not yet supported"},
      {"tables", {{-1, 1}}, 8192, false, false, 1, -1, 1, DEMOD_LUT_LOAD_FAILED,
       "DVBTdem: DeInterleaver look-up table load failure"},
  };
  if (!g_ctrl.hDemodControlMutex) g_ctrl.hDemodControlMutex = CreateMutexA(nullptr, FALSE, nullptr);
  struct Seen {
    int fired, demodState, lines;
  };
  for (const Case& c : cases) {
    auto run = [&c] {
      ClearEvents();
      DemodHandle* h = new DemodHandle();
      h->hofdm.N = c.N;
      h->hofdm.tt.state = c.trackerState;
      h->control.decodingDisabled = c.decodingDisabled;
      g_ctrl.ateEnabled = c.ate;
      h->tpsTimeoutSymbols = 203;
      h->tsSyncTimeoutSymbols = 134;  // 0.15 s of 8K symbols with guard 1/4
      h->demodState = DEMOD_ACQUIRED;
      const size_t mark = LogMark();
      Seen seen{0, 0, 0};
      int symbol = 0;
      for (size_t part = 0; part < c.run.size() && !seen.fired; ++part) {
        for (int i = 0; i < c.run[part].second && !seen.fired; ++i) {
          ++symbol;
          h->hofdm.ofdmState = c.run[part].first;
          if (part + 1 == c.run.size() && i == c.reacquireAfter) ChanDecSetLockEvent(g_handoff.hReacquireEvent);
          OfdmSymCountState(h);
          if (OfdmSymStateTimeouts(h) == 3) seen.fired = symbol;
        }
      }
      seen.demodState = h->demodState;
      seen.lines = c.message ? LogCount(mark, c.message) : 1;
      delete h;
      return seen;
    };
    Seen seen = run();
    for (int again = 0; again < 3 && seen.lines != 1; ++again) seen = run();  // a line the log dropped
    EXPECT_EQ(seen.fired, c.firesOn) << c.what;
    EXPECT_EQ(seen.demodState, c.demodState) << c.what;
    EXPECT_EQ(seen.lines, 1) << c.what;
  }
  g_ctrl.ateEnabled = 0;
}
