// The commands a server accepts from a client: what each does to the control layer, and what is
// refused without any effect.
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "ControlFixture.h"
#include "ServiceLink.h"

namespace {

// Writes command blocks as a client would, runs each through ServerExecuteCommand against the
// control layer's global state, and compares the answer's length and the state left behind. A
// row's payload and its stated length are separate, so a block can claim a size it does not have.
// The rows run one after another on the same g_ctrl without a reset, so their order matters: the
// accepted commands come first and leave the values that the refused ones must not change.
struct CommandCase {
  const char* name;
  int32_t command;
  int32_t argument;
  std::vector<uint8_t> payload;
  uint32_t length;   // written as payloadLength (may disagree with the payload on purpose)
  uint32_t answer;   // expected answer length (0: none, or refused)
  std::function<void(const CmdDataToService&)> check;
};

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

std::vector<uint8_t> Channel(float freq) {
  DemodChannelParams ch = {freq, 8, 0, 0, {0, 0, 0}};
  return Bytes(&ch, sizeof ch);
}

std::vector<uint8_t> Word(int32_t w) { return Bytes(&w, sizeof w); }

class ServerCommandTest : public ControlTest {
 protected:
  // The control layer as a server runs it, without its threads, so that queued requests stay put.
  void SetUp() override {
    ControlTest::SetUp();
    InitWithoutThreads();
    g_ctrl.mode = DEMOD_MODE_SERVER;
  }
  // The block is zeroed first, so payload bytes a row does not supply read as 0, and the copy is
  // capped at the block's size. The stated length goes in uncapped: the oversized row copies 28
  // bytes but claims 100000, which leaves the refusal to the server.
  uint32_t Execute(const CommandCase& c, CmdDataToService* r) {
    memset(r, 0, sizeof *r);
    r->command = c.command;
    r->argument = c.argument;
    memcpy(r->payload, c.payload.data(), c.payload.size() < sizeof r->payload ? c.payload.size() : sizeof r->payload);
    r->payloadLength = c.length;
    return ServerExecuteCommand(r);
  }
};

TEST_F(ServerCommandTest, AcceptsWhatAClientNeedsAndRefusesEverythingElseWithoutEffect) {
  DemodChannelParams unchangedChannel = {};
  ReservedInfoRecord record;
  // The fill marks the record: a byte that still reads 0xA5 in the answer was not written by the
  // server, while berAverage must have become 1.
  memset(&record, 0xA5, sizeof record);
  record.subId = 0;
  // The inner lambda holds n by value, because it runs long after this call has returned.
  auto queued = [](uint32_t n) { return [n](const CmdDataToService&) { EXPECT_EQ(g_ctrl.queue.count, n); }; };
  auto channelIs = [](float f) {
    return [f](const CmdDataToService&) { EXPECT_EQ(g_ctrl.requestedChannel.freq, f); };
  };
  // A new row must fit the state left by those above it. The accepted rows leave two queued
  // requests, the flag at 1 and the channel at 474 + 1/6 MHz, snapped from 474.17. The refused
  // channels mostly carry 506, so a row that slipped through would show, and a flag taken without
  // its word would read the zeroed payload and drop to 0.
  const CommandCase cases[] = {
      {"start", CMD_SEND_CONTROL, OVN_CONTROL_START, {}, 0, 0, queued(1)},
      {"stop", CMD_SEND_CONTROL, OVN_CONTROL_STOP, {}, 0, 0,
       [](const CmdDataToService&) { EXPECT_EQ(g_ctrl.bStartPending, 1); }},
      {"flag", CMD_SEND_CONTROL, OVN_CONTROL_FLAG, Word(1), 4, 0,
       [](const CmdDataToService&) { EXPECT_EQ(g_ctrl.control.control11Flag, 1); }},
      {"set channel", CMD_SET_CHANNEL, 0, Channel(474.17f), 28, 0, channelIs(474.0f + 0.16666667f)},
      {"channel info", CMD_GET_INFO, OVN_INFO_CHANNEL, Bytes(&unchangedChannel, 28), 28, 28,
       [](const CmdDataToService& r) { EXPECT_EQ(reinterpret_cast<const DemodChannelParams*>(r.payload)->bandwidthMHz, 8); }},
      {"strength", CMD_GET_INFO, OVN_INFO_STRENGTH, Word(-7), 4, 4,
       [](const CmdDataToService& r) { EXPECT_EQ(*reinterpret_cast<const int32_t*>(r.payload), 0); }},
      // The caller's whole record travels: what the server leaves alone comes back as sent.
      {"reserved info", CMD_GET_INFO, OVN_RSVD_INFO, Bytes(&record, sizeof record), 224, 224,
       [](const CmdDataToService& r) {
         const ReservedInfoRecord* got = reinterpret_cast<const ReservedInfoRecord*>(r.payload);
         EXPECT_EQ(got->berAverage, 1.0f);
         EXPECT_EQ(got->untouched48[0], 0xA5);
         EXPECT_EQ(got->layerInfo[67], 0xA5);
       }},

      {"reserved control", CMD_SEND_CONTROL, OVN_RSVD_CONTROL, std::vector<uint8_t>(496, 1), 496, 0,
       [](const CmdDataToService&) { EXPECT_EQ(g_ctrl.control.viewerSource, 0); }},
      {"unknown control", CMD_SEND_CONTROL, 5, {}, 0, 0, queued(2)},
      {"start with data", CMD_SEND_CONTROL, OVN_CONTROL_START, Word(1), 4, 0, queued(2)},
      {"flag without its word", CMD_SEND_CONTROL, OVN_CONTROL_FLAG, {}, 0, 0,
       [](const CmdDataToService&) { EXPECT_EQ(g_ctrl.control.control11Flag, 1); }},
      {"short channel", CMD_SET_CHANNEL, 0, Channel(506.0f), 27, 0, channelIs(474.0f + 0.16666667f)},
      {"channel with argument", CMD_SET_CHANNEL, 1, Channel(506.0f), 28, 0, channelIs(474.0f + 0.16666667f)},
      {"channel out of range", CMD_SET_CHANNEL, 0, Channel(5000.0f), 28, 0, channelIs(474.0f + 0.16666667f)},
      {"channel NaN", CMD_SET_CHANNEL, 0, Channel(NAN), 28, 0, channelIs(474.0f + 0.16666667f)},
      {"info without producer", CMD_GET_INFO, 3, Word(0), 4, 0, nullptr},
      {"unknown info", CMD_GET_INFO, 99, Word(0), 4, 0, nullptr},
      {"negative info", CMD_GET_INFO, -1, Word(0), 4, 0, nullptr},
      {"info of the wrong length", CMD_GET_INFO, OVN_INFO_STRENGTH, Word(0), 224, 0, nullptr},
      {"oversized payload", CMD_SET_CHANNEL, 0, Channel(506.0f), 100000, 0, channelIs(474.0f + 0.16666667f)},
      {"unknown command", 1, 0, {}, 0, 0, queued(2)},
      {"negative command", -1, 0, {}, 0, 0, queued(2)},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    CmdDataToService r;
    // An accepted command without an answer returns 0 just as a refused one does, so only the
    // row's check tells them apart. Rows with a null check are judged by the length alone.
    EXPECT_EQ(Execute(c, &r), c.answer);
    if (c.check) c.check(r);
  }
}

}  // namespace
