// The filter bound to the scripted demodulator in this process: which library it loads and from
// where, what it refuses to use, and shutting the demodulator down while it is being used.
#include <gtest/gtest.h>
#include <windows.h>

#include <strmif.h>

#include <thread>

#include "ComScope.h"
#include "DebugOutputCapture.h"
#include "FilterLibrary.h"
#include "HostTuning.h"
#include "TestGraph.h"
#include "TestInstall.h"

namespace {

// Rebuilds the journal line of one channel call for exact comparison. The frequency is passed as
// text because the journal prints four decimals of a megahertz: Tune(474000) must match
// "474.0000". The default of 8 agrees with Tune's default bandwidth.
std::string Channel(const char* mhz, int bw = 8) {
  return std::string("set_channel freq=") + mhz + " bw=" + std::to_string(bw) + " rate=0 mod=0 reserved=0,0,0";
}

// Owns the reference from CreateBdaFilter and gives it back in the destructor, which does not take
// the filter out of the graph, so tests call graph.Remove first. Because && stops at the first
// failure, attached is true only if creation, adding and attaching all succeeded.
struct Tuner {
  IBaseFilter* filter = CreateBdaFilter();
  HostTuner tuner;
  bool attached = false;
  explicit Tuner(TestGraph& graph, const wchar_t* name = L"Tuner") {
    attached = filter && SUCCEEDED(graph.Add(filter, name)) && tuner.Attach(filter, HostStyle::kNeutral);
  }
  ~Tuner() {
    if (filter) filter->Release();
  }
  HRESULT Tune(ULONG khz, ULONG bw = 8) {
    TuneRequest r;
    r.frequencyKHz = khz;
    r.bandwidthMHz = bw;
    return tuner.Tune(r).commitHr;
  }
};

// Members are built from the top and destroyed from the bottom, so COM is initialised before the
// graph is made and is left only after the graph has gone.
struct Binding : ::testing::Test {
  ComScope com;
  TestInstall install;
  DebugOutputCapture log;
  TestGraph graph;
};

TEST_F(Binding, TheBroadcastTypeChoosesTheLibraryLoadedByFullPathFromItsFolder) {
  // The test's own folder holds the real Kestreldem.dll: a load by bare name would find that one.
  ASSERT_NE(GetFileAttributesW(L"Kestreldem.dll"), INVALID_FILE_ATTRIBUTES);
  struct Case {
    const wchar_t* demodType;
    std::vector<std::string> lines;
  };
  // Names are compared with case: L"isdbt" is no match, so it gives mode 0 and the DVBT folder,
  // the same folder a missing value gives. The other three differ in both folder and file name.
  const Case cases[] = {
      {nullptr, {"Couldn't find Demod_Type key - default to DVB_T", "Loading C:\\ovnfilter\\DVBT\\Kestreldem.dll"}},
      {L"ISDBT_1seg",
       {"Mode = 1 Registry demod_type is ISDBT_1seg", "Loading C:\\ovnfilter\\ISDBT_1seg\\Kestreldem3.dll"}},
      {L"ISDBT", {"Mode = 2 Registry demod_type is ISDBT", "Loading C:\\ovnfilter\\ISDBT\\Kestreldem2.dll"}},
      {L"ATSC", {"Mode = 3 Registry demod_type is ATSC", "Loading C:\\ovnfilter\\ATSC\\Kestreldem4.dll"}},
      {L"isdbt", {"Mode = 0 Registry demod_type is isdbt", "Loading C:\\ovnfilter\\DVBT\\Kestreldem.dll"}},
  };
  for (const Case& c : cases) {
    install.SetDemodType(c.demodType);
    install.Script("");
    log.Clear();
    {
      Tuner t(graph);
      ASSERT_TRUE(t.attached);
      EXPECT_EQ(t.Tune(474000), S_OK);
      EXPECT_EQ(t.filter->Stop(), S_OK);
      graph.Remove(t.filter);
    }
    for (const std::string& line : c.lines) EXPECT_EQ(log.Count(line), 1) << line;
    EXPECT_EQ(install.Calls(), (std::vector<std::string>{"init", Channel("474.0000"), "control 1", "control 0", "uninit"}));
    EXPECT_EQ(log.Count("Freeing demod dll"), 1);
  }
}

TEST_F(Binding, WithoutAUsableLibraryNothingIsLoadedAndCommitsSaySo) {
  struct Case {
    const wchar_t* installDir;  // null: no Install_Dir
    const wchar_t* library;     // the file installed as Kestreldem.dll
    std::string line;
  };
  // In the second case 126 is the Win32 code for a module that was not found, and 0x8007007e is
  // that code wrapped as an HRESULT (0x7e = 126), printed again as a signed number.
  const Case cases[] = {
      {nullptr, L"ScriptedDemod.dll",
       "Failed to load a DEMOD dll from C:\\ GetLastError = 0x00000000 (0) HRESULT = 0x00000000 (0)"},
      {L"C:\\ovnfilter_none", L"ScriptedDemod.dll",
       "Failed to load a DEMOD dll from C:\\ovnfilter_none\\DVBT GetLastError = 0x0000007e (126) HRESULT = "
       "0x8007007e (-2147024770)"},
      // A library that could be started but not shut down is not used.
      {L"C:\\ovnfilter", L"ScriptedDemodWithoutUninit.dll",
       "Demod dll in C:\\ovnfilter\\DVBT lacks OvnDemodInit or OvnDemodUninit, not used"},
  };
  for (const Case& c : cases) {
    install.Install(L"DVBT", L"Kestreldem.dll", c.library);
    SetInstallDir(c.installDir);
    install.Script("");
    log.Clear();
    {
      Tuner t(graph);
      ASSERT_TRUE(t.attached);
      // S_FALSE is a success code, so a SUCCEEDED check would not tell this commit from a working
      // one; the exact value matters.
      EXPECT_EQ(t.Tune(474000), S_FALSE);
      EXPECT_EQ(t.filter->Stop(), S_OK);
      graph.Remove(t.filter);
    }
    EXPECT_EQ(log.Count(c.line), 1) << c.line;
    EXPECT_EQ(log.Count("CommitChanges() - demodulator dll not loaded, return"), 1);
    EXPECT_EQ(log.Count("Freeing demod dll"), 0);
    EXPECT_TRUE(install.Journal().empty());
  }
}

TEST_F(Binding, ASecondFilterInTheProcessNeitherWaitsNorShutsTheFirstOnesDemodulatorDown) {
  install.Script("strength = 55");
  Tuner first(graph, L"First");
  Tuner second(graph, L"Second");
  ASSERT_TRUE(first.attached && second.attached);
  EXPECT_EQ(first.Tune(474000), S_OK);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(second.Tune(506000), S_FALSE);  // its OvnDemodInit was refused
  EXPECT_LT(GetTickCount() - t0, 1000u);
  EXPECT_EQ(log.Count("CommitChanges() - demodulator not initialised, return"), 1);
  EXPECT_EQ(second.filter->Stop(), S_OK);
  // Checked before the first filter stops, so an uninit here could only have come from the second
  // one, whose own init never succeeded.
  EXPECT_EQ(install.Count("uninit"), 0);
  EXPECT_EQ(first.tuner.Signal().strength, 55);
  EXPECT_EQ(first.tuner.Signal().locked, 1);
  EXPECT_EQ(first.filter->Stop(), S_OK);
  EXPECT_EQ(install.Calls(), (std::vector<std::string>{"init", Channel("474.0000"), "control 1", "init refused",
                                                        "control 0", "uninit"}));
}

TEST_F(Binding, StopWhileATuneIsUnderWayEndsItSafelyAndAtOnce) {
  // A retune on another thread pauses between stopping and restarting the demodulator; the stop
  // frees the library meanwhile.
  {
    Tuner t(graph);
    ASSERT_TRUE(t.attached);
    ASSERT_EQ(t.Tune(474000), S_OK);
    HRESULT retune = E_FAIL;
    std::thread tuning([&] { retune = t.Tune(506000); });
    Sleep(40);
    EXPECT_EQ(t.filter->Stop(), S_OK);
    tuning.join();
    EXPECT_EQ(retune, S_OK);
    std::vector<std::string> calls = install.Calls();
    auto uninit = std::find(calls.begin(), calls.end(), "uninit");
    // Must be fatal: uninit + 1 would be undefined on end(). As find returns the first match, the
    // next check also rules out a second init or uninit later.
    ASSERT_NE(uninit, calls.end());
    EXPECT_EQ(uninit + 1, calls.end()) << "nothing reaches a demodulator that was shut down";
    graph.Remove(t.filter);
  }
  // A commit waiting for a demodulator that never answers returns when the stop shuts it down.
  install.Script("status = none");
  Tuner t(graph);
  ASSERT_TRUE(t.attached);
  DWORD commitMs = 0;
  std::thread tuning([&] {
    DWORD t0 = GetTickCount();
    t.Tune(474000);
    commitMs = GetTickCount() - t0;
  });
  // Lets the commit get into its wait. The commit's time includes these 300 ms, so even with a
  // stop of almost 1500 ms it would total about 1800, below its limit of 3000.
  Sleep(300);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(t.filter->Stop(), S_OK);
  EXPECT_LT(GetTickCount() - t0, 1500u);
  tuning.join();
  EXPECT_LT(commitMs, 3000u);
  graph.Remove(t.filter);
}

TEST_F(Binding, StopCancelsAWriteWaitingForRoomAndLaterWritesGoIn) {
  // 4000 packets in chunks of 64: 43 chunks make 2752 packets and fit, the 44th would make 2816
  // and exceeds the 2788 the buffer holds. The wait below therefore ends at the 44th "data " line,
  // when the demodulator is stuck in that write.
  install.Script("packets = 4000\nchunk = 64\ninterval_ms = 0\nflag = 0");
  Tuner t(graph);
  ASSERT_TRUE(t.attached);
  ASSERT_EQ(t.Tune(474000), S_OK);
  // The 512 KB buffer holds 2788 packets; the demodulator waits to write the rest.
  ASSERT_TRUE(WaitUntil([&] { return install.CountStartingWith("data ") * 64 > 2800; }, 5000));
  DWORD t0 = GetTickCount();
  EXPECT_EQ(t.filter->Stop(), S_OK);
  EXPECT_LT(GetTickCount() - t0, 2000u);
  EXPECT_GE(log.Count("CMediaBuffer::preciseWrite is canceled"), 1);
  EXPECT_EQ(install.Count("uninit"), 1);

  // After the stop, blocking writes wait for room again (the buffer was kept full) until the next stop.
  log.Clear();
  install.Script("packets = 640\nchunk = 64\ninterval_ms = 0\nflag = 0");
  ASSERT_EQ(t.Tune(474000), S_OK);
  Sleep(300);
  // The script has ten chunks, yet only the first is journaled: its write blocks on the full
  // buffer. No cancel line means that it is waiting and was not turned away by the previous stop's
  // cancellation.
  EXPECT_EQ(install.CountStartingWith("data "), 1);
  EXPECT_EQ(log.Count("CMediaBuffer::preciseWrite is canceled"), 0);
  EXPECT_EQ(t.filter->Stop(), S_OK);
  EXPECT_EQ(log.Count("CMediaBuffer::preciseWrite is canceled"), 1);
  graph.Remove(t.filter);
}

TEST_F(Binding, ChangesArePendingFromStartToCommit) {
  Tuner t(graph);
  ASSERT_TRUE(t.attached);
  IBDA_DeviceControl* control = nullptr;
  ASSERT_EQ(t.filter->QueryInterface(IID_IBDA_DeviceControl, reinterpret_cast<void**>(&control)), S_OK);
  // A value that is neither state, so the checks also show that GetChangeState wrote to it.
  ULONG state = 9;
  ASSERT_EQ(control->StartChanges(), S_OK);
  EXPECT_EQ(control->GetChangeState(&state), S_OK);
  EXPECT_EQ(state, static_cast<ULONG>(BDA_CHANGES_PENDING));
  control->CommitChanges();
  EXPECT_EQ(control->GetChangeState(&state), S_OK);
  EXPECT_EQ(state, static_cast<ULONG>(BDA_CHANGES_COMPLETE));
  control->Release();
  t.filter->Stop();
  graph.Remove(t.filter);
}

}  // namespace
