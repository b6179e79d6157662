/*
 * Runs whole tunes through the real control layer against the simulated tuner and returns what
 * each one found as an Outcome. The first Tune builds one rig for the process, which swaps two
 * entries of the control layer's call table for hooks that forward to the real functions. The
 * acquire hook records the first verdict and signals an event after the requested number of
 * passes; Tune waits for it, stops the demodulator, waits for the release and then reads the log.
 * Results come partly from the hook's snapshot and partly from the parsed log line. Shutdown must
 * follow the last Tune.
 */
#include "AcqRig.h"

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "CtrlCallees.h"
#include "DemodHandle.h"
#include "OvnDemodControl.h"
#include "OvnIni.h"
#include "OvnLog.h"
#include "driver_tap.h"
#include "ovn_sta.h"

namespace acq_rig {
namespace {

// State shared by Tune and the hooks, which run while Tune waits. The counters are atomic, the
// status list is guarded by lock, and the snapshot is written only while result is still 0.
struct Rig {
  std::string folder;
  std::string ini;
  DemodInterface* block = nullptr;
  DemodHandle handle{};
  ControlCallees real{};
  HANDLE done = nullptr;
  std::atomic<int> result{0};
  std::atomic<int> results{0};
  std::atomic<int> destructs{0};
  int passes = 1;
  Outcome snapshot;
  std::vector<uint32_t> statuses;
  CRITICAL_SECTION lock;
  int scenes = 0;
  std::string lastScene, lastScenePath;
};

Rig* g_rig = nullptr;

int Acquire(DemodHandle* h) {
  const int r = g_rig->real.demodProcessAcquire(h);
  // 0 is no verdict, so such a pass is neither recorded nor counted.
  if (r == 0) return r;
  // Only the first verdict of a tune is kept; later passes raise the count but leave the snapshot
  // alone.
  if (g_rig->result.load() == 0) {
    g_rig->snapshot.demodState = h->demodState;
    g_rig->snapshot.channelFreq = h->channel.freq;
    g_rig->snapshot.bandwidthMHz = h->channel.bandwidthMHz;
    g_rig->snapshot.numAttempts = h->numAttempts;
    // The sampling mode is read only after a lock; -1 stands for none.
    g_rig->snapshot.srateMode = r == 1 ? h->hofdm.srate.mode : -1;
    g_rig->snapshot.writes = tap::Writes();
    // Stored after the snapshot is filled, because a non-zero result marks it as taken.
    g_rig->result = r;
  }
  if (++g_rig->results >= g_rig->passes) SetEvent(g_rig->done);
  return r;
}

void Destruct(DemodHandle* h) {
  g_rig->real.demodDestruct(h);
  // Counted after the real release has returned, so a changed count tells WaitStopped that the
  // release is complete.
  ++g_rig->destructs;
}

void OnStatus(uint32_t status, float*, void*) {
  EnterCriticalSection(&g_rig->lock);
  g_rig->statuses.push_back(status);
  LeaveCriticalSection(&g_rig->lock);
}

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

std::vector<std::string> CoarseFiles(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA d;
  HANDLE f = FindFirstFileA((folder + "\\DVBT_Coarse*").c_str(), &d);
  if (f == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled in the first match, so the name is taken before asking for
  // the next.
  do names.push_back(d.cFileName);
  while (FindNextFileA(f, &d));
  FindClose(f);
  return names;
}

void Start() {
  g_rig = new Rig;
  InitializeCriticalSection(&g_rig->lock);
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  g_rig->folder = std::string(tmp) + "acq_rig_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(g_rig->folder.c_str(), nullptr);
  g_rig->ini = g_rig->folder + "\\" OVN_INI_FILE_NAME;
  WritePrivateProfileStringA(OVN_INI_SECTION_LOG, "Coarse", "1", g_rig->ini.c_str());
  WritePrivateProfileStringA(OVN_INI_SECTION_LOG, "Dir", g_rig->folder.c_str(), g_rig->ini.c_str());
  // With all three names null, Windows flushes its cached copy of the file, so the settings are on
  // disk before the logging reads them.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, g_rig->ini.c_str());
  // Manual reset: once set, the event stays set until the next Tune resets it, even if further
  // passes set it again.
  g_rig->done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  tap::Install("none.ini");
  OvnInitLogging(&g_rig->handle.logSettings, "DVBT", g_rig->ini.c_str());
  // The original table is saved before the hooks go in; they forward through this copy and
  // Shutdown restores it.
  g_rig->real = g_ctrlCallees;
  g_ctrlCallees.demodProcessAcquire = Acquire;
  g_ctrlCallees.demodDestruct = Destruct;
  g_rig->block = OvnDemodControlInit(DEMOD_MODE_STANDALONE, DEMOD_STANDARD_DVBT, nullptr, &g_rig->handle,
                                     g_rig->ini.c_str());
  ovn_sta_LoadSettings(GetModuleHandleA(nullptr), 101, 104);
  g_StaState.pfnAppAttach = UsbAttachNotify;
  g_StaState.pfnAppDetach = UsbDetachNotify;
  g_rig->handle.pStaState = &g_StaState;
  g_rig->handle.xt = 1.9f;
  g_rig->handle.sinrScaleDefault = 1.0f;
  g_rig->block->OvnDemodRegisterStatusCallback(OnStatus);
}

// Until the stop is served and the pass after it has released the tune.
void WaitStopped(int destructsBefore) {
  // Each loop gives up after 5000 sleeps of 1 ms, so a stop that is never served delays the test
  // but cannot hang it.
  for (int i = 0; i < 5000 && !OvnDemodIsStopped(); ++i) Sleep(1);
  for (int i = 0; i < 5000 && g_rig->destructs.load() == destructsBefore; ++i) Sleep(1);
}

}  // namespace

bool Outcome::Logged(const std::string& fragment) const { return !Line(fragment).empty(); }

std::string Outcome::Line(const std::string& fragment) const {
  for (const std::string& l : log)
    if (l.find(fragment) != std::string::npos) return l;
  return "";
}

Outcome Tune(const std::string& sceneText, float freqMHz, int bwMHz, int passes, unsigned timeoutMs) {
  if (!g_rig) Start();
  Rig& r = *g_rig;
  // A new scene gets a file of its own, so the device starts it afresh; the same scene goes on.
  if (sceneText != r.lastScene) {
    r.lastScene = sceneText;
    r.lastScenePath = r.folder + "\\scene" + std::to_string(++r.scenes) + ".ini";
    std::ofstream(r.lastScenePath, std::ios::binary) << sceneText;
  }
  SetEnvironmentVariableA("OVN_TUNER_SCENE", r.lastScenePath.c_str());
  // Listed before the start, so that the log file this tune creates can be told from older ones by
  // name.
  const std::vector<std::string> before = CoarseFiles(r.folder);
  r.snapshot = Outcome{};
  // Must be 0 before the start, or the acquire hook would take the snapshot as already filled.
  r.result = 0;
  r.results = 0;
  r.passes = passes;
  EnterCriticalSection(&r.lock);
  r.statuses.clear();
  LeaveCriticalSection(&r.lock);
  ResetEvent(r.done);
  tap::Reset();

  DemodChannelParams ch = {freqMHz, bwMHz, 0, 0, {0, 0, 0}};
  r.block->OvnDemodSetChannel(&ch);
  r.block->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  // A timeout is not reported separately: if no pass reached a verdict, result stays 0 and the
  // caller's check fails.
  WaitForSingleObject(r.done, timeoutMs);
  // Read before the stop is sent; read later, it could already include the release, and
  // WaitStopped would wait for one more until its limit.
  const int destructs = r.destructs.load();
  r.block->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  WaitStopped(destructs);
  LogFlush();

  Outcome o = r.snapshot;
  o.result = r.result;
  o.results = r.results;
  for (const std::string& name : CoarseFiles(r.folder)) {
    bool old = false;
    for (const std::string& b : before) old |= b == name;
    // If the tune made several new files, the last one listed supplies the log.
    if (!old) o.log = FileLines(r.folder + "\\" + name);
  }
  EnterCriticalSection(&r.lock);
  o.statuses = r.statuses;
  LeaveCriticalSection(&r.lock);
  const std::string line = o.Line("DVBTdem: OFDM acquisition(#");
  const size_t at = line.find("acquisition(#");
  if (at != std::string::npos) {
    int t0, mod;
    // Parses from the match on, past any line prefix: "acquisition(#0): N=8192 GI=1/16 ..." gives
    // attempt 0, N 8192 and guardDiv 16. t0 and mod are read only to get to df*Tu. Without such a
    // line the fields keep what the snapshot held.
    sscanf(line.c_str() + at, "acquisition(#%d): N=%d GI=1/%d t0=%d mod(t0,Nt)=%d df*Tu=%lf", &o.attempt, &o.N,
           &o.guardDiv, &t0, &mod, &o.dfTu);
  }
  return o;
}

void Shutdown() {
  if (!g_rig) return;
  // The control layer goes first, while the hooks and the rig they use are still in place; the log
  // closes last, after the tuner.
  OvnDemodControlExit();
  g_ctrlCallees = g_rig->real;
  ovn_sta_Exit();
  LogShutdown();
}

std::string Scene(const std::string& sceneKeys, const std::string& sections) {
  return "[Scene]\npacing = fast\n" + sceneKeys + "\n" + sections;
}

std::string TsChannel(const char* mode, const char* guard, int bw, const std::string& extra, float freqMHz,
                      const char* constellation, const char* rate) {
  char freq[32];
  // Six decimals of a MHz resolve 1 Hz, so channel offsets such as 166.667 kHz survive in the
  // text.
  snprintf(freq, sizeof freq, "%.6f", freqMHz);
  return std::string("[Channel1]\nfreq_mhz = ") + freq + "\nbandwidth_mhz = " + std::to_string(bw) +
         "\nlevel_dbm = -50\nsource = ts\nfile = " OVN_SHARED_DIR "/media/test_one_24128k.ts\nmode = " + mode +
         "\nconst = " + constellation + "\nrate = " + rate + "\nguard = " + guard + "\n" + extra;
}

std::string IqChannel(const char* vector, const std::string& extra) {
  // extra is appended to the same section and must bring its own line ends; a new section may
  // follow it.
  return std::string("[Channel1]\nfreq_mhz = 506\nbandwidth_mhz = 8\nlevel_dbm = -50\nsource = iq\nfile = " OVN_SHARED_DIR
                     "/vectors/") +
         vector + "\n" + extra;
}

}  // namespace acq_rig
