// The test host under each television application's executable name tunes the registered filter
// as that application does; the scripted demodulator's journal shows what reached it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "HostRunner.h"
#include "StreamCheck.h"
#include "TestGraph.h"
#include "TestInstall.h"

namespace {

// One run of the host: the conditions it starts under, the commands it carries out, and the
// evidence expected from the demodulator's journal, the filter's log and the host's stdout.
struct HostCase {
  const wchar_t* exe;
  const wchar_t* windows;
  const wchar_t* demodType;  // null: none in the registry
  const char* script;
  // A tune command gives frequency in kHz, bandwidth, and then optionally rate and modulation as
  // the application numbers them. In the first row 8 for the rate reaches the demodulator as
  // rate=5, while 3 for the modulation stays mod=3.
  const char* arguments;
  // Compared as a whole, so an empty list states that the demodulator must not be called at all.
  std::vector<std::string> calls;      // what reached the demodulator, in order
  std::vector<std::string> logged;     // lines the filter logged
  std::vector<std::string> notLogged;  // lines it must not have logged
  // Beginnings suffice because a line can go on with values that vary from run to run, such as its
  // duration in ms.
  std::vector<std::string> printed;    // beginnings of lines the host printed
};

// Builds the journal line of a set_channel call; mhz is text so that its four decimals match
// exactly. Channel("473.1430", 6) gives "set_channel freq=473.1430 bw=6 rate=0 mod=0
// reserved=0,0,0".
std::string Channel(const char* mhz, int bw = 8, int rate = 0, int mod = 0) {
  return std::string("set_channel freq=") + mhz + " bw=" + std::to_string(bw) + " rate=" + std::to_string(rate) +
         " mod=" + std::to_string(mod) + " reserved=0,0,0";
}

const char kLocked[] = "commit freq=474000 bw=8 start=0x00000000 hr=0x00000000 state=0 locked=1 present=1";
const char kNotLoaded[] = "CommitChanges() - demodulator dll not loaded, return";
const char kNoProvider[] = "Not running under WMC or can't find WMC Network Provider filter";

// KMPlayer's frequency and bandwidth arrive swapped (SetFreq gets 8) yet reach the demodulator the
// right way round. DigiBestTV's 473000 becomes 473143, and repeating the tune changes nothing, so
// there is one init. TotalMedia's second tune is 0.3 MHz off the first and launches nothing new.
// Media Center's scan of 474000 tries 474167, 473833 and 474000: after the first finds no signal,
// the other two are answered from that result, so one set_channel appears. Without a known network
// no library is loaded, and the commit reports hr=0x00000001.
const HostCase kHosts[] = {
    {L"tvhost.exe", L"win10", nullptr, "strength = 71\nquality = 64", "tune:474000:8:8:3 stats",
     {"init", Channel("474.0000", 8, 5, 3), "control 1", "control 0", "uninit"},
     {"Executable name tvhost.exe", "OS Version 6.2", kNoProvider, "Couldn't find Demod_Type key - default to DVB_T",
      "Loading C:\\ovnfilter\\DVBT\\Kestreldem.dll", "CBDADeviceSettings:: start device", "Freeing demod dll"},
     {"Run under Windows7", "Run under Windows Media Center"},
     {"commit freq=474000 bw=8 start=0x00000000 hr=0x00000000 state=0 locked=1 present=1",
      "stats strength=71 quality=64 present=1 locked=1"}},
    {L"KMPlayer.exe", L"winxp", nullptr, "", "tune:474000:8",
     {"init", Channel("474.0000"), "control 1", "control 0", "uninit"},
     {"Run under KMPlayer", "OS Version 5.1", "CBDADeviceSettings::SetFreq() = 8",
      "CBDADeviceSettings::SetBandwidth() = 474000"},
     {},
     {kLocked}},
    {L"DigiBestTV.exe", L"winxp", L"ISDBT", "", "tune:473000:6 run wait:200 stop tune:473000:6 run wait:100 stop",
     {"init", Channel("473.1430", 6), "control 1", "control 0", "uninit"},
     {"Run under DigiBestTV", "Mode = 2 Registry demod_type is ISDBT", "Loading C:\\ovnfilter\\ISDBT\\Kestreldem2.dll",
      "CBDADeviceSettings::SetFreq() = 473143", "CommitChanges() - nothing was changed, return"},
     {},
     {"commit freq=473000 bw=6 start=0x00000000 hr=0x00000000 state=0 locked=1 present=1"}},
    {L"TotalMedia.exe", L"vista", nullptr, "", "tune:474000 tune:474300",
     {"init", Channel("474.0000"), "control 1", "control 0", "uninit"},
     {"Run under TotalMedia 3.5", "OS Version 6.0", "Don't launch demod: freq = 474.299988MHz offset = 0.299988MHz",
      "No signal found or it's been signalled previously"},
     {"Run under Windows7"},
     {kLocked}},
    {L"ehrecvr.exe", L"win7", nullptr, "status.1 = not_found", "scan:474000",
     {"init", Channel("474.1670"), "control 1", "control 0", "control 0", "uninit"},
     {"Run under Windows Media Center", "Run under Windows7", "Demod is DVB-T",
      "Channel not scanned (or is being rescanned): freq = 474.166992MHz",
      "Signal not found on previous attempt at one of possible offsets: freq = 473.833008MHz",
      "Signal not found on previous attempt at one of possible offsets: freq = 474.000000MHz"},
     {},
     {"commit freq=474167 bw=8 start=0x00000000 hr=0x00000000 state=0 locked=0",
      "commit freq=473833 bw=8 start=0x00000000 hr=0x00000000 state=0 locked=0",
      "commit freq=474000 bw=8 start=0x00000000 hr=0x00000000 state=0 locked=0"}},
    // Media Center takes the broadcast type from the tuning space, never from Demod_Type.
    {L"ehrecvr.exe", L"vista", L"ATSC", "", "--network isdbt tune:473000:6",
     {"init", Channel("473.0000", 6), "control 1", "control 0", "uninit"},
     {"OS Version 6.0", "Demod is ISDB-T", "Loading C:\\ovnfilter\\ISDBT\\Kestreldem2.dll"},
     {"Run under Windows7", "Couldn't find Demod_Type key - default to DVB_T", "Mode = 3 Registry demod_type is ATSC"},
     {}},
    {L"ehrecvr.exe", L"win7", nullptr, "", "--network unknown tune:474000",
     {},
     {"Demod is UNKNOWN", "GUID: {0BADF00D-0000-4000-8000-000000000001}", kNotLoaded},
     {},
     {"commit freq=474000 bw=8 start=0x00000000 hr=0x00000001 state=0 locked=0"}},
    {L"ehrecvr.exe", L"win7", nullptr, "", "--provider OtherProvider tune:474000",
     {},
     {kNoProvider, kNotLoaded},
     {},
     {"commit freq=474000 bw=8 start=0x00000000 hr=0x00000001"}},
    {L"ehrecvr.exe", L"win7", nullptr, "", "--network none tune:474000",
     {},
     {"Didn't get handle of TuningSpace", kNotLoaded},
     {},
     {"commit freq=474000 bw=8 start=0x00000000 hr=0x00000001"}},
    // After leaving the graph the filter knows no graph to look for a provider in.
    {L"ehrecvr.exe", L"win7", nullptr, "", "tune:474000 leave tune:474000",
     {"init", Channel("474.0000"), "control 1", "control 0", "uninit"},
     {"CBDAFilter::Unload()", "Freeing demod dll", kNotLoaded},
     {},
     {kLocked, "leave", "commit freq=474000 bw=8 start=0x00000000 hr=0x00000001"}},
};

class Hosts : public ::testing::TestWithParam<HostCase> {};

// Sets up registry, script and host copy before the launch, since the host runs as a separate
// process and can be influenced only through what it finds there. The table's expectations are
// then checked against the three records of the run.
TEST_P(Hosts, TuneAsTheApplicationDoes) {
  const HostCase& c = GetParam();
  TestInstall install;
  install.SetDemodType(c.demodType);
  install.Script(c.script);
  PrepareHost(c.exe, c.windows);
  HostRun run = RunHost(c.exe, c.arguments);
  // Stops here when the host had to be killed, as its records would be incomplete and the checks
  // below would only add noise.
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(install.Calls(), c.calls);
  for (const std::string& line : c.logged) EXPECT_GE(run.CountLog(line), 1) << line;
  for (const std::string& line : c.notLogged) EXPECT_EQ(run.CountLog(line), 0) << line;
  for (const std::string& line : c.printed) EXPECT_GE(run.CountOut(line), 1) << line;
  DeleteFileW(run.outPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(EveryHost, Hosts, ::testing::ValuesIn(kHosts));

// Streams twice through one host, with a stop in the middle, and compares the sink's file with the
// demodulator's own journal of what it delivered, so lost, repeated or reordered packets show up.
TEST(HostStream, EveryDeliveredPacketReachesTheSinkOnceAndInOrderAcrossStopAndRun) {
  TestInstall install;
  install.Script("packets = 20000\nchunk = 64\ninterval_ms = 2");
  PrepareHost(L"tvhost.exe", L"win10");
  // The first run stops early: 200000 bytes hold about 1063 transport packets of 188 bytes, far
  // fewer than the 20000 scripted. The second is left to settle before its stop, so that its
  // packets can all arrive.
  HostRun run = RunHost(L"tvhost.exe", "tune:474000 run bytes:200000 stop tune:474000 run settle:2500 stop");
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0u);
  // One lock for each tune: the second has to launch the demodulator afresh, because the stop in
  // between shut it down.
  EXPECT_EQ(run.CountOut(kLocked), 2);
  std::vector<std::string> journal = install.Journal();
  size_t delivered = JournalPackets(journal);
  EXPECT_GT(delivered, 20000u);  // the whole second run and part of the first
  // An empty string means that file and journal agree; otherwise the text returned shows up in the
  // failure message.
  EXPECT_EQ(CompareWithJournal(ReadWholeFile(run.outPath), journal), "");
  EXPECT_EQ(Field(run.Out("sink "), "times"), "increasing");
  // Every stop shut the demodulator down and freed its library.
  EXPECT_EQ(install.Calls(), (std::vector<std::string>{"init", Channel("474.0000"), "control 1", "control 0", "uninit",
                                                        "init", Channel("474.0000"), "control 1", "control 0",
                                                        "uninit"}));
  EXPECT_EQ(run.CountLog("Freeing demod dll"), 2);
  DeleteFileW(run.outPath.c_str());
}

// With no status from the demodulator, the launch has to run into its own time limit. The delay
// belongs to the commit, and the later stop must not inherit it.
TEST(HostStream, StopReturnsPromptlyWhileTheDemodulatorNeverAnswers) {
  TestInstall install;
  install.Script("status = none");
  PrepareHost(L"tvhost.exe", L"win10");
  HostRun run = RunHost(L"tvhost.exe", "tune:474000 run wait:300 stop");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  std::string commit = run.Out("commit ");
  EXPECT_EQ(Field(commit, "locked"), "0");
  // Half a second below the nominal wait, to allow for timer inaccuracy. The host's default limit
  // of 60 seconds leaves ample room for it.
  EXPECT_GE(std::stoul(Field(commit, "ms")), 14500u);  // the launch waits its 15 s for a verdict
  EXPECT_EQ(run.CountLog("CommitChanges() - signal is not present"), 1);
  std::string stop = run.Out("stop ");
  // Well below the 15 seconds of the launch, so a stop that waited for a verdict again would fail
  // here.
  EXPECT_LT(std::stoul(Field(stop, "ms")), 1500u) << stop;
  EXPECT_EQ(install.Calls(), (std::vector<std::string>{"init", Channel("474.0000"), "control 1", "control 0", "uninit"}));
  DeleteFileW(run.outPath.c_str());
}

// The demodulator's writer is stuck in the buffer when shutdown begins, and shutdown can't finish
// until that write returns, so the buffer has to cancel it.
TEST(HostStream, AWriteWaitingForRoomIsCancelledWhenTheFilterShutsTheDemodulatorDown) {
  TestInstall install;
  // Blocking writes of more than the buffer holds, and no graph running to read them.
  install.Script("packets = 4000\nchunk = 64\ninterval_ms = 0\nflag = 0");
  PrepareHost(L"tvhost.exe", L"win10");
  // There is neither run nor stop among the commands, so the shutdown comes from the host ending
  // after its half second. If the write were never cancelled the host would hang, and the
  // 30-second limit turns that into a failed assertion.
  HostRun run = RunHost(L"tvhost.exe", "tune:474000 wait:500", 30000);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_GE(run.CountLog("CMediaBuffer::preciseWrite is canceled"), 1);
  // The cancelled write must not cut the shutdown short: the demodulator is still closed, and
  // exactly once.
  EXPECT_EQ(install.Count("uninit"), 1);
  DeleteFileW(run.outPath.c_str());
}

}  // namespace
