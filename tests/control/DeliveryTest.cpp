// Status and transport-stream delivery: the first data of a run, data outside the run state, data
// relayed from the server process, and the signal information.
#include <string.h>

#include "ControlFixture.h"

namespace {

std::vector<char> Packets(int n) {
  std::vector<char> p((size_t)n * 188, 0x11);
  for (int k = 0; k < n; ++k) p[(size_t)k * 188] = 0x47;
  return p;
}

int Count(const std::vector<StatusReport>& s, uint32_t status) {
  int n = 0;
  for (const StatusReport& r : s) n += r.status == status;
  return n;
}

}  // namespace

TEST_F(ControlTest, FirstDataOfARunReportsSignalAcquiredOnceThenDelivers) {
  InitWithoutThreads();
  SetCurrentChannel(506.0f, 8);
  SetState(STATE_RUN);
  const std::vector<char> p = Packets(2);
  EXPECT_EQ(OvnDemodAVdata(p.data(), p.size(), 0, 1), 1);
  EXPECT_EQ(OvnDemodAVdata(p.data(), p.size(), 0, 1), 1);
  std::vector<StatusReport> s = Statuses();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].status, (uint32_t)SIGNAL_ACQUIRED);
  EXPECT_EQ(s[0].freq, 506.0f);
  EXPECT_EQ(data.size(), 2 * p.size());
  EXPECT_EQ(OvnDemodAVdata(nullptr, 0, 0, 1), 1);  // nothing to deliver
  EXPECT_EQ(OvnDemodAVdata(nullptr, 188, 0, 1), 0);
}

TEST_F(ControlTest, DataOutsideTheRunStateIsRefused) {
  InitWithoutThreads();
  const std::vector<char> p = Packets(1);
  SetState(STATE_ACQUISITION);  // left over from a run that just ended
  EXPECT_EQ(OvnDemodAVdata(p.data(), p.size(), 0, 1), 0);
  SetState(STATE_STOPPED);
  EXPECT_EQ(OvnDemodAVdata(p.data(), p.size(), 0, 1), 0);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(Count(Statuses(), SIGNAL_ACQUIRED), 0);
}

// In client mode the length comes from the server's shared block: no more than the block holds and
// only whole packets reach the application.
TEST_F(ControlTest, RelayedDataIsClampedToTheBlockAndToWholePackets) {
  InitWithoutThreads();
  g_ctrl.mode = DEMOD_MODE_CLIENT;
  const std::vector<char> big = Packets(120);  // 22,560 bytes claimed
  struct {
    size_t claimed, delivered;
  } cases[] = {{188 * 3, 188 * 3}, {188 * 3 + 50, 188 * 3}, {100, 0}, {big.size(), 16384 / 188 * 188},
               {0xFFFFFFFFu, 16384 / 188 * 188}};
  for (auto& c : cases) {
    data.clear();
    EXPECT_EQ(OvnDemodAVdata(big.data(), c.claimed, 0, 1), 1);
    EXPECT_EQ(data.size(), c.delivered) << c.claimed;
  }
  EXPECT_TRUE(Statuses().empty());  // the server reports the lock itself
}

TEST_F(ControlTest, SetInfoStoresIdsZeroToFiveAndRefusesTheRest) {
  InitWithoutThreads();
  const int32_t values[6] = {10, 20, 30, 40, 50, 60};
  for (uint32_t id = 0; id < 6; ++id) OvnDemodSetInfo(id, &values[id]);
  for (uint32_t id = 0; id < 6; ++id) {
    int32_t v = -1;
    OvnDemodGetInfo(id, &v);
    EXPECT_EQ(v, values[id]) << id;
  }
  const int32_t other = 99;
  OvnDemodSetInfo(OVN_INFO_CHANNEL, &other);
  OvnDemodSetInfo(OVN_RSVD_INFO, &other);
  OvnDemodSetInfo(8, &other);
  OvnDemodSetInfo(OVN_INFO_BER, nullptr);  // logged; nothing is stored through it
  int32_t v = -1;
  OvnDemodGetInfo(OVN_INFO_BER, &v);
  EXPECT_EQ(v, 60);
}
