/*
 * Drives the simulated tuner device through its driver calls and checks what comes back. A scene
 * written to a file decides what the device plays and which faults it shows, so each test sets the
 * scene before it opens the device. Most tests then run the bring-up, read packets and compare
 * counters, flag bits and samples with values worked out from the register words. One test also
 * runs a Bridge directly in the test process and compares its stream byte for byte with the
 * device's.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim_bridge.h"
#include "sim_driver_client.h"
#include "sim_frontend.h"
#include "sim_packet.h"

using namespace simtuner;

namespace {

const std::string kVector8k = std::string(OVN_SHARED_DIR) + "/vectors/v8k_64qam_23_g32.s16";

// The global text lands in [Scene] and the channel text after the last key of [Channel1], so each
// argument may hold several lines but must stick to the keys of its own section.
std::string Scene(const std::string& global, const std::string& channel = "") {
  return "[Scene]\n" + global + "\n[Channel1]\nfreq_mhz = 506\nlevel_dbm = -50\nfile = " + kVector8k +
         "\n" + channel;
}

struct Packet {
  uint32_t counter, flags;
  int16_t i[kSamplesPerPacket], q[kSamplesPerPacket];
};

class DeviceTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so no test calls through an entry point that was not
  // found.
  void SetUp() override { ASSERT_TRUE(drv.Loaded()); }
  void TearDown() override {
    // A test that closes h itself must set it back to INVALID_HANDLE_VALUE, or it is closed again
    // here.
    if (h != INVALID_HANDLE_VALUE) drv.close(h);
  }
  void OpenAndInit(const std::string& name, const std::string& scene) {
    // The scene has to be in place before Open, which is where an unusable one shows, as a failed
    // open.
    SimDriver::UseScene(name, scene);
    h = drv.Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << drv.lastError();
    ASSERT_TRUE(drv.InitDvbt8At506(h)) << drv.lastError();
  }
  // May return fewer packets than asked for, since the size follows the byte count the read
  // reports. Tests that depend on the number check it themselves.
  std::vector<Packet> Read(size_t packets) {
    std::vector<uint8_t> buf(packets * kPacketBytes);
    DWORD got = 0;
    EXPECT_TRUE(drv.read(h, buf.data(), DWORD(buf.size()), &got, nullptr));
    EXPECT_EQ(got % kPacketBytes, 0u);
    std::vector<Packet> out(got / kPacketBytes);
    for (size_t k = 0; k < out.size(); ++k)
      UnpackPacket(&buf[k * kPacketBytes], &out[k].counter, &out[k].flags, out[k].i, out[k].q);
    return out;
  }
  // The gain word setgr writes for a gain reduction in band 2.
  void SetGain(uint32_t gset) { ASSERT_TRUE(drv.SetRegister(h, 9, GainWord(gset))); }

  SimDriver drv;
  HANDLE h = INVALID_HANDLE_VALUE;
};

TEST_F(DeviceTest, AnswersTheDriverProtocol) {
  SimDriver::UseScene("protocol", Scene(""));
  EXPECT_EQ(drv.Open("\\\\.\\OtherDevice"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_FILE_NOT_FOUND));
  h = drv.Open();
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD a = 0;
  // The answer arrives in the bytes-returned count, so a holds a state here and not a length.
  // 0x300 is the ready state; a device still loading its firmware answers 0x200.
  ASSERT_TRUE(drv.Command(h, 5, 0, &a));
  EXPECT_EQ(a, 0x300u);
  ASSERT_TRUE(drv.Command(h, 7, 0, &a));
  EXPECT_NE(a, 0u);
  uint8_t streaming = 0xFF;
  ASSERT_TRUE(drv.Command(h, 9, 0, &a, &streaming, 1));
  EXPECT_EQ(a, 0u);
  ASSERT_TRUE(drv.InitDvbt8At506(h));
  ASSERT_TRUE(drv.Command(h, 9, 0, &a, &streaming, 1));
  EXPECT_EQ(a, 1u);
  ASSERT_TRUE(drv.Command(h, 4, 0, &a));
  EXPECT_EQ(a, 0u);  // not removed
  ASSERT_TRUE(drv.Command(h, 2, 0, &a));
  EXPECT_EQ(a, 0u);  // nothing queued when packets are made on demand
  uint32_t v = 0;
  ASSERT_TRUE(drv.GetRegister(h, 3, &v));
  EXPECT_EQ(v, 0x1D907u);
  // 0x150FA2 is 21 << 16 | 250 << 4 | 2, the synthesiser word for 506 MHz. Gain and tuning words
  // share register 9, and a read gives back the whole word last written.
  ASSERT_TRUE(drv.GetRegister(h, 9, &v));
  EXPECT_EQ(v, 0x150FA2u);
  uint8_t fn = 0;
  ASSERT_TRUE(drv.Vendor(h, 0xC0, 0x48, 0, 0, 1, &fn, &a));
  EXPECT_EQ(fn, 1);

  // What a driver does not know fails.
  uint8_t rec[24] = {};
  EXPECT_FALSE(drv.ioctl(h, 0x80002014, rec, 24, nullptr, 0, &a, nullptr));
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_INVALID_FUNCTION));
  // The code is known this time but the record is 16 bytes in place of 24, which gives a different
  // error from an unknown code.
  EXPECT_FALSE(drv.ioctl(h, 0x80002010, rec, 16, nullptr, 0, &a, nullptr));
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(drv.Command(h, 6, 0, &a));
  EXPECT_FALSE(drv.Command(h, 0, 4, &a));  // alternate settings are 0..3
  EXPECT_FALSE(drv.Vendor(h, 0x40, 0x47, 0, 0, 0, nullptr, &a));
  // Index 12 is register 3 times 4. The request asks for 4 bytes but passes no buffer to put them
  // in.
  EXPECT_FALSE(drv.Vendor(h, 0xC0, 0x42, 0, 12, 4, nullptr, &a));
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // Shorter than one packet, so the read fails instead of returning part of one.
  uint8_t small[100];
  EXPECT_FALSE(drv.read(h, small, sizeof small, &a, nullptr));
  EXPECT_FALSE(drv.ioctl(reinterpret_cast<HANDLE>(0x1234), 0x80002010, rec, 24, nullptr, 0, &a, nullptr));
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(drv.close(h));
  EXPECT_FALSE(drv.close(h));
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_INVALID_HANDLE));
  // Already closed above, so TearDown must not try it again.
  h = INVALID_HANDLE_VALUE;
}

TEST_F(DeviceTest, PacketsCarryCounterGainAndLevel) {
  OpenAndInit("level", Scene("latency_ms = 1"));
  std::vector<Packet> first = Read(24);
  ASSERT_EQ(first.size(), 24u);
  for (size_t k = 0; k < first.size(); ++k) {
    // The counter counts samples, 384 to a packet, and starts at 0 with the stream.
    EXPECT_EQ(first[k].counter, 384u * k);
    EXPECT_EQ(first[k].flags & (kFlagRfToggle | kFlagFsToggle | kFlagGainLoadToggle), 0u);
  }
  // 51 dB in band 2: LNA on, 44 dB of baseband reduction.
  const uint32_t gset = 44 | 0x200;
  SetGain(gset);
  std::vector<Packet> p = Read(200);
  ASSERT_EQ(p.size(), 200u);
  // The change shows a latency (1 ms of samples) after the write, on the first packet past it.
  const uint32_t effective = 24 * 384 + uint32_t(1e-3 * 9142857.07);
  // The write follows 24 packets, so effective is 9216 + 9142 = 18358. The first packet at or past
  // it is number 48, with counter 18432, which is p[24]. Comparing with after checks both sides:
  // no packet may show the change early and none may miss it.
  for (const Packet& pk : p) {
    bool after = pk.counter >= effective;
    EXPECT_EQ((pk.flags & kFlagGainMask) == gset, after) << pk.counter;
    EXPECT_EQ((pk.flags & kFlagGainLoadToggle) != 0, after) << pk.counter;
  }
  // Power of the last 150 packets against the level, gain and thermal noise.
  RegisterModel m;
  // Replays the words the device was sent into a separate model, so the expected power comes from
  // the same settings. The gain word goes last because it replaces the gain set during
  // initialisation.
  for (const RegisterWrite& w : kInitDvbt8At506) m.Write(w.reg, w.value);
  m.Write(9, GainWord(gset));
  FrontEnd fe = FrontEndOf(m.Settings());
  double want = OutputPowerLsb2(-50, fe) + ThermalNoiseLsb2(fe, 9142857.07), got = 0;
  // Starting at 50 leaves out the 24 packets made at the old gain with room to spare; 200 - 50
  // gives the 150 in the divisor below.
  for (size_t k = 50; k < p.size(); ++k)
    for (int n = 0; n < kSamplesPerPacket; ++n) got += double(p[k].i[n]) * p[k].i[n] + double(p[k].q[n]) * p[k].q[n];
  got /= 150.0 * kSamplesPerPacket;
  EXPECT_NEAR(10 * std::log10(got / want), 0.0, 0.3);
}

TEST_F(DeviceTest, RetunesToggleTheirHeaderBitsAndStartRxClearsThem) {
  OpenAndInit("toggles", Scene("latency_ms = 0"));
  Read(4);
  // The fine-tuning word goes first and the synthesiser word second; together they move the
  // oscillator from 506 to 506.1 MHz.
  ASSERT_TRUE(drv.SetRegister(h, 9, 0x8003));
  ASSERT_TRUE(drv.SetRegister(h, 9, 0x151062));
  std::vector<Packet> p = Read(2);
  EXPECT_NE(p[0].flags & kFlagRfToggle, 0u);
  EXPECT_EQ(p[0].flags & kFlagFsToggle, 0u);
  ASSERT_TRUE(drv.SetRegister(h, 4, 0x49249));
  ASSERT_TRUE(drv.SetRegister(h, 3, 0x1D907));  // initialisation form: no toggle
  p = Read(1);
  EXPECT_EQ(p[0].flags & kFlagFsToggle, 0u);
  // Differs from the word above only in bit 0x1000, so the rate stays the same and the form of the
  // word alone decides whether the bit toggles.
  ASSERT_TRUE(drv.SetRegister(h, 3, 0x1C907));  // retune form
  p = Read(1);
  EXPECT_NE(p[0].flags & kFlagFsToggle, 0u);
  ASSERT_TRUE(drv.StopRx(h));
  // Starts at 1 so that the zero checked below must have been written by the read.
  DWORD got = 1;
  std::vector<uint8_t> buf(kPacketBytes);
  ASSERT_TRUE(drv.read(h, buf.data(), kPacketBytes, &got, nullptr));
  EXPECT_EQ(got, 0u);  // nothing streams while reception is stopped
  ASSERT_TRUE(drv.StartRx(h));
  p = Read(1);
  EXPECT_EQ(p[0].flags & (kFlagRfToggle | kFlagFsToggle | kFlagGainLoadToggle), 0u);
}

TEST_F(DeviceTest, StreamGapsAndFrozenGainEcho) {
  OpenAndInit("gaps", Scene("drop = 5:2\ncounter_jump = 10:2000000\ngain_echo_stop_s = 0\nlatency_ms = 0"));
  std::vector<Packet> p = Read(1);
  // With gain_echo_stop_s = 0 the headers keep the old gain bits, although this write succeeds.
  SetGain(30);
  for (const Packet& pk : Read(11)) p.push_back(pk);
  ASSERT_EQ(p.size(), 12u);
  std::vector<uint32_t> deltas;
  // Lost packets still use up their numbers: the twelve read are 0 to 4 and 7 to 13. The step from
  // 4 to 7 is therefore 3 * 384 = 1152.
  for (size_t k = 1; k < p.size(); ++k) deltas.push_back(p[k].counter - p[k - 1].counter);
  // Packets 5 and 6 are lost; from packet 10 on the counter is 2,000,000 ahead.
  std::vector<uint32_t> want = {384, 384, 384, 384, 3 * 384, 384, 384, 384 + 2000000, 384, 384, 384};
  EXPECT_EQ(deltas, want);
  for (const Packet& pk : p) EXPECT_EQ(pk.flags & kFlagGainMask, 0u);  // the echo stopped at once
}

TEST_F(DeviceTest, SurpriseRemovalAndReArrival) {
  // Wall-clock phases are long enough for a loaded machine; the test polls instead of sleeping.
  OpenAndInit("removal", Scene("removal_at_s = 0.002\nabsent_s = 1.0\nfirmware_ms = 2000"));
  std::vector<uint8_t> buf(24 * kPacketBytes);
  DWORD got = 0;
  // The cap turns a removal that never comes into a failure instead of an endless loop.
  int reads = 0;
  while (drv.read(h, buf.data(), DWORD(buf.size()), &got, nullptr) && reads < 100) ++reads;
  EXPECT_LT(reads, 100);
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_FILE_NOT_FOUND));
  DWORD a;
  EXPECT_FALSE(drv.Command(h, 5, 0, &a));
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(drv.Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_FILE_NOT_FOUND));
  HANDLE again = INVALID_HANDLE_VALUE;
  // Up to 200 tries of 25 ms, about 5 s, for an absence of 1 s.
  for (int t = 0; t < 200 && again == INVALID_HANDLE_VALUE; ++t) {
    Sleep(25);
    again = drv.Open();
  }
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(drv.Command(again, 5, 0, &a));
  EXPECT_EQ(a, 0x200u);  // the firmware is still loading
  // Up to 400 polls of 25 ms, about 10 s, for a firmware load of 2 s.
  for (int t = 0; t < 400 && a == 0x200u; ++t) {
    Sleep(25);
    ASSERT_TRUE(drv.Command(again, 5, 0, &a));
  }
  EXPECT_EQ(a, 0x300u);
  EXPECT_FALSE(drv.Command(h, 5, 0, &a));  // the old handle stays dead
  // TearDown knows only h, so the second handle is closed here.
  EXPECT_TRUE(drv.close(again));
}

TEST_F(DeviceTest, PacedStreamQueuesInRealTime) {
  OpenAndInit("paced", Scene("pacing = realtime\nspeed = 1"));
  Sleep(50);
  DWORD queued = 0;
  ASSERT_TRUE(drv.Command(h, 2, 0, &queued));
  // About 50 ms of samples (1190 packets) have queued; allow for a slow machine.
  EXPECT_GT(queued, 200u * kPacketBytes);
  // Asks for more than may have queued, so a short result is fine as long as it is not empty and
  // has no gaps.
  std::vector<Packet> p = Read(4096);
  ASSERT_FALSE(p.empty());
  for (size_t k = 1; k < p.size(); ++k) ASSERT_EQ(p[k].counter - p[k - 1].counter, 384u);
}

// The bridge made on demand on the test's own thread, behind the same five calls.
Bridge* g_onDemand = nullptr;

// A plain function pointer carries no context, so the bridge is reached through g_onDemand, which
// must be set before the first call. The handle is ignored. The error code is reduced to success
// or failure, as lastError still belongs to the library.
BOOL WINAPI OnDemandIoctl(HANDLE, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                          LPDWORD returned, LPOVERLAPPED) {
  uint32_t r = 0;
  uint32_t err = g_onDemand->Ioctl(code, static_cast<const uint8_t*>(in), inLen, static_cast<uint8_t*>(out),
                                   outLen, &r);
  *returned = r;
  return err == 0;
}

// Rounds the buffer down to whole packets and turns the packet count that comes back into bytes.
BOOL WINAPI OnDemandRead(HANDLE, LPVOID buf, DWORD len, LPDWORD read, LPOVERLAPPED) {
  *read = DWORD(g_onDemand->TakeMaking(static_cast<uint8_t*>(buf), len / kPacketBytes) * kPacketBytes);
  return TRUE;
}

// At fast pacing the device makes its packets ahead of the reader on a thread of its own; whatever
// the host changes meanwhile, the stream must be the one made packet by packet as it is read.
TEST_F(DeviceTest, MakingAheadLeavesTheStreamAsMadeOnDemand) {
  using Action = std::function<void(SimDriver&, HANDLE)>;
  // First reads readPackets, then runs act, so the change falls at the same packet in both passes.
  // An empty act ends the list.
  struct Step {
    size_t readPackets;
    Action act;
  };
  const Action gain = [](SimDriver& d, HANDLE h) { d.SetRegister(h, 9, GainWord(44 | 0x200)); };
  // Register 0x13 takes the low 16 bits of the sample number and 0x14 the high ones, giving
  // 0x51234.
  const Action sync = [](SimDriver& d, HANDLE h) {
    d.SetRegister(h, 0x13, 0x1234);
    d.SetRegister(h, 0x14, 0x5);
  };
  const Action retune = [](SimDriver& d, HANDLE h) { d.Write(h, kRfAt510); };
  const Action restartRx = [](SimDriver& d, HANDLE h) {
    d.StopRx(h);
    d.StartRx(h);
  };
  const Action restartStream = [](SimDriver& d, HANDLE h) {
    d.Stream(h, false);
    d.Stream(h, true);
  };
  const Action fsRetune = [](SimDriver& d, HANDLE h) { d.SetRegister(h, 3, 0x1C907); };
  const std::vector<Step> steps = {{30, gain},      {7, sync},      {3, sync},     {120, retune}, {40, restartRx},
                                   {1, gain},       {50, fsRetune}, {384, sync},   {16, restartStream},
                                   {200, nullptr}};
  struct Case {
    const char* name;
    std::string global;
  };
  // One case delays changes by 1 ms of samples. The other applies them at once, when packets may
  // already have been made ahead, and adds lost packets and a counter jump.
  const Case cases[] = {
      {"ahead_latency", "latency_ms = 1\nxtal_ppm = 3\nseed = 9"},
      {"ahead_at_once", "latency_ms = 0\ndrop = 29:3, 400:1\ncounter_jump = 100:5000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scene =
        Scene(c.global, "cn_db = 25\necho1 = 1.5, -8, 40, 20\ncfo_hz = 700\n");
    std::vector<std::vector<uint8_t>> streams;
    for (bool ahead : {true, false}) {
      // A fresh driver for each pass, so the entry points replaced below affect neither the other
      // pass nor the fixture's drv.
      SimDriver d;
      std::unique_ptr<Bridge> bridge;
      HANDLE hd = INVALID_HANDLE_VALUE;
      if (ahead) {
        SimDriver::UseScene(c.name, scene);
        hd = d.Open();
        ASSERT_NE(hd, INVALID_HANDLE_VALUE);
      } else {
        SceneConfig config;
        std::string error;
        // Parses the very text the device reads from its file, so both passes start from the same
        // settings.
        ASSERT_TRUE(ParseScene(scene, ".", &config, &error)) << error;
        bridge = std::make_unique<Bridge>(config, Broadcast::Create(config, &error));
        g_onDemand = bridge.get();
        d.ioctl = OnDemandIoctl;
        d.read = OnDemandRead;
      }
      ASSERT_TRUE(d.InitDvbt8At506(hd));
      std::vector<uint8_t> stream;
      for (const Step& st : steps) {
        std::vector<uint8_t> buf(st.readPackets * kPacketBytes);
        DWORD got = 0;
        ASSERT_TRUE(d.read(hd, buf.data(), DWORD(buf.size()), &got, nullptr));
        stream.insert(stream.end(), buf.begin(), buf.begin() + got);
        if (ahead) Sleep(20);  // the device runs ahead meanwhile
        if (st.act) st.act(d, hd);
      }
      if (ahead) d.close(hd);
      streams.push_back(stream);
    }
    // The steps ask for 851 packets in all, so this shows that the streams were not cut short and
    // equal only because they are empty.
    ASSERT_GT(streams[0].size(), 800u * kPacketBytes);
    EXPECT_TRUE(streams[0] == streams[1]);
  }
}

TEST_F(DeviceTest, ASceneThatCannotBeReadLeavesTheDeviceAbsent) {
  // This scene fails in parsing; the one below parses but names a source file that does not exist.
  // Both look to the host like a device that is not there.
  SimDriver::UseScene("broken", "[Scene]\nspeed = fast\n");
  EXPECT_EQ(drv.Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(drv.lastError(), DWORD(ERROR_FILE_NOT_FOUND));
  SimDriver::UseScene("nofile", "[Channel1]\nfreq_mhz = 506\nfile = missing.s16\n");
  EXPECT_EQ(drv.Open(), INVALID_HANDLE_VALUE);
}

}  // namespace
