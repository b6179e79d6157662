// The operations of the interface block: channel records, frequency snapping, information ids.
#include <math.h>
#include <string.h>

#include "ControlFixture.h"
#include "DVBTAPI.h"
#include "FreqSnap.h"

// The cases bracket the snapping distance: 473.84 lies about 0.007 from 473.8333 and is moved,
// while 474.18 lies about 0.013 from 474.1667 and stays. The comparison is exact, so the expected
// values are built with the same float sum the function has to produce.
TEST(FrequencySnap, SnapsToWholeAndSixthMegahertz) {
  struct {
    float in, out;
  } cases[] = {
      {474.17f, 474.0f + 0.16666667f}, {473.84f, 474.0f - 0.16666667f}, {474.005f, 474.0f},
      {474.18f, 474.18f},              {474.5f, 474.5f},                {506.0f, 506.0f},
  };
  for (auto& c : cases) EXPECT_EQ(DemodSnapFrequency(c.in), c.out) << c.in;
}

// SetChannel writes requestedChannel only, and GetInfo reads the applied record, which is why the
// new frequency shows in one and not in the other.
TEST_F(ControlTest, SetChannelStoresTheSnappedRecordAndGetInfoReturnsTheAppliedOne) {
  InitWithoutThreads();
  DemodChannelParams before = {};
  OvnDemodGetInfo(OVN_INFO_CHANNEL, &before);
  EXPECT_EQ(before.freq, 0.0f);
  EXPECT_EQ(before.bandwidthMHz, 8);
  DemodChannelParams ch = {474.17f, 7, 3, 2, {1, 2, 3}};
  OvnDemodSetChannel(&ch);
  EXPECT_EQ(ch.freq, 474.17f);  // the caller's record is not touched
  EXPECT_EQ(g_ctrl.requestedChannel.freq, 474.0f + 0.16666667f);
  EXPECT_EQ(g_ctrl.requestedChannel.reserved[2], 3);
  DemodChannelParams current = {};
  OvnDemodGetInfo(OVN_INFO_CHANNEL, &current);
  EXPECT_EQ(memcmp(&current, &before, sizeof current), 0);  // takes effect at the next START
}

// A refused record must be dropped whole: the bad ones ask for 7 MHz, so a bandwidth still at 8
// shows that nothing was stored in part. NaN is listed because it fails every ordered comparison
// and would slip through a test for "below the minimum or above the maximum".
TEST_F(ControlTest, SetChannelRefusesFrequenciesTheTunerCannotTune) {
  InitWithoutThreads();
  DemodChannelParams good = {506.0f, 8, 0, 0, {0, 0, 0}};
  OvnDemodSetChannel(&good);
  const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, -474.0f, 63.9f, 1675.5f};
  for (float f : bad) {
    DemodChannelParams ch = {f, 7, 0, 0, {0, 0, 0}};
    OvnDemodSetChannel(&ch);
    EXPECT_EQ(g_ctrl.requestedChannel.freq, 506.0f) << f;
    EXPECT_EQ(g_ctrl.requestedChannel.bandwidthMHz, 8) << f;
  }
}

// The 77 tells the two cases apart: id 3 overwrites it with 0, id 9 leaves it as it was.
TEST_F(ControlTest, InfoIdsWithoutProducerReadZeroAndUnknownIdsLeaveTheOutput) {
  InitWithoutThreads();
  int32_t v = 77;
  OvnDemodGetInfo(3, &v);
  EXPECT_EQ(v, 0);
  int32_t strength = 42;
  OvnDemodSetInfo(OVN_INFO_STRENGTH, &strength);
  OvnDemodGetInfo(OVN_INFO_STRENGTH, &v);
  EXPECT_EQ(v, 42);
  v = 77;
  OvnDemodGetInfo(9, &v);
  EXPECT_EQ(v, 77);
  OvnDemodGetInfo(OVN_INFO_STRENGTH, nullptr);  // logged, nothing else
}

TEST_F(ControlTest, ReservedInfoBeforeAnyTune) {
  InitWithoutThreads();
  ReservedInfoRecord r;
  // The fill pattern makes bytes that GetInfo does not write recognisable; subId is an input and
  // is set after it.
  memset(&r, 0x5A, sizeof r);
  r.subId = 0;
  OvnDemodGetInfo(OVN_RSVD_INFO, &r);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.berAverage, 1.0f);
  EXPECT_EQ(r.decodeCostPerPacket, 1.0f);
  EXPECT_EQ(r.rsFer, 1.0f);
  EXPECT_EQ(r.agcSnr, 0.0f);
  EXPECT_EQ(r.statPeriods, 0);
  for (int k = 0; k < DEMOD_SPUR_SLOTS; ++k) EXPECT_EQ(r.spurState[k], -1);
  EXPECT_EQ(r.untouched48[0], 0x5A);
  EXPECT_EQ(r.layerInfo[67], 0x5A);
}

// Changing the handle alone must not show in GetInfo. The test then does the thread's part by
// hand: it fills a snapshot from the handle and publishes it, after which status turns from 0 to
// -1 and slot 2 appears.
TEST_F(ControlTest, ReservedInfoIsTheSnapshotPublishedByTheDemodThreadNotTheLiveState) {
  InitWithoutThreads();
  handle.gapFlag = 1;
  handle.spurs[2].constructed = 1;
  handle.spurs[2].loggedPower = 3.5f;
  handle.spurs[2].loggedV2est = 0.25f;
  handle.spurs[2].loggedState = 4;
  ReservedInfoRecord r = {};
  OvnDemodGetInfo(OVN_RSVD_INFO, &r);
  EXPECT_EQ(r.status, 0);  // nothing published yet
  ReservedInfoRecord snap = {};
  DemodGetReservedInfo(&handle, &snap);
  CtrlPublishReservedInfo(&snap);
  r = ReservedInfoRecord{};
  OvnDemodGetInfo(OVN_RSVD_INFO, &r);
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.spurPower[2], 3.5f);
  EXPECT_EQ(r.spurV2est[2], 0.25f);
  EXPECT_EQ(r.spurState[2], 4);
  EXPECT_EQ(r.spurState[3], -1);
}

// With no thread to take requests, the queue can be counted: equal requests are not merged.
TEST_F(ControlTest, TwoStartsQueueTwoRequests) {
  InitWithoutThreads();
  OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  OvnDemodSendControl(99, nullptr);  // unknown: logged, nothing queued
  ASSERT_EQ(g_ctrl.queue.count, 2u);
  EXPECT_EQ(g_ctrl.queue.req[0], (uint32_t)CTRL_REQ_START);
  EXPECT_EQ(g_ctrl.queue.req[1], (uint32_t)CTRL_REQ_START);
}

TEST_F(ControlTest, MutexAbandonedByAnEndedThreadIsStillUsable) {
  InitWithoutThreads();
  HANDLE t = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return AcquireDemodMutex() ? 0 : 1; }, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  // The mutex counts as abandoned only once its owner has ended. Windows then grants it to the
  // next waiter with WAIT_ABANDONED, which must be taken as success or the channel below would not
  // be stored.
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
  DemodChannelParams ch = {506.0f, 8, 0, 0, {0, 0, 0}};
  OvnDemodSetChannel(&ch);
  EXPECT_EQ(g_ctrl.requestedChannel.freq, 506.0f);
}

TEST_F(ControlTest, SecondInitialisationIsRefused) {
  InitWithoutThreads();
  EXPECT_EQ(OvnDemodControlInit(DEMOD_MODE_CLIENT, DEMOD_STANDARD_DVBT, nullptr, &handle, iniPath), nullptr);
}

TEST_F(ControlTest, ExitClearsTheOperationsAndContextButKeepsTheCallbacks) {
  InitWithoutThreads();
  // The block is a member of the global record, so it can still be read after the exit.
  DemodInterface* b = &g_ctrl.iface;
  OvnDemodSetUserData(this);
  OvnDemodControlExit();
  EXPECT_EQ(b->OvnDemodSetChannel, nullptr);
  EXPECT_EQ(b->OvnDemodGetInfo, nullptr);
  EXPECT_EQ(b->appContext, nullptr);
  EXPECT_NE(b->statusCallback, nullptr);
  EXPECT_EQ(b->userPointer, this);
  EXPECT_EQ(State(), STATE_UNKNOWN);
}
