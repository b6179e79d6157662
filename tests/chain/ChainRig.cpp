/*
 * Runs the receiver in this process and observes it by replacing the per-symbol entry of
 * g_ctrlCallees with a wrapper. The first tune builds one rig that later tunes reuse. Each tune
 * writes a scene file, resets the shared outcome, starts the receiver and waits for an event that
 * the wrapper sets when the watch returns true. It then stops the receiver and reads the log. The
 * outcome, the watch and the ended flag are shared between threads under one lock.
 */
#include "ChainRig.h"

#include <windows.h>

#include <math.h>
#include <stdio.h>

#include <fstream>
#include <mutex>

#include "CtrlCallees.h"
#include "OvnDemodControl.h"
#include "OvnIni.h"
#include "OvnLog.h"
#include "decoder/SymbolHandoff.h"
#include "ovn_sta.h"

namespace chain_rig {
namespace {

// State shared by all tunes. lock guards watch, outcome and ended; done is a manual-reset event,
// so it stays set until the next tune resets it.
struct Rig {
  std::string folder, ini;
  DemodInterface* block = nullptr;
  DemodHandle handle{};
  int (*realSymDemod)(DemodHandle*) = nullptr;
  HANDLE done = nullptr;
  std::mutex lock;
  SymbolWatch watch;
  Outcome outcome;
  bool ended = false;
  int scenes = 0;
};

Rig* g_rig;

bool Decoding(int state) { return state >= OFDM_DECODING && state <= OFDM_DEGRADED; }

// Stands in for the real driver and passes its result on unchanged. The real call runs outside the
// lock, so the polling in Tune does not hold it up.
int WatchedSymDemod(DemodHandle* h) {
  // Read before the call, because a handed-over record sits at the old index; an unchanged index
  // afterwards means that no record was produced.
  const int before = g_handoff.nChdParamIdx;
  const int result = g_rig->realSymDemod(h);
  std::lock_guard<std::mutex> g(g_rig->lock);
  Outcome& o = g_rig->outcome;
  // Calls made while the receiver is being stopped must not alter the finished outcome.
  if (g_rig->ended) return result;
  ++o.calls;
  const int state = h->hofdm.ofdmState;
  if (Decoding(state)) {
    if (o.firstDecoding < 0) o.firstDecoding = o.calls;
    ++o.decodingCalls;
    o.sinrSum += h->hofdm.sinrLinear;
    ++o.sinrCount;
  } else if (o.firstDecoding >= 0) {
    ++o.lostAfterDecoding;
  }
  if (result != 0) o.failures.push_back(h->demodState);
  o.constellation = h->hofdm.constellation;
  o.hpRate = h->hofdm.hpRate;
  o.N = h->hofdm.N;
  o.Ng = h->hofdm.Ng;
  o.srateMode = h->hofdm.srate.mode;
  const StaState* t = h->pStaState;
  o.dFsPpm = (t->dFs0 + t->dFsConfirmed) / t->Fs * 1e6;
  const ChdThreadParamT* record =
      g_handoff.nChdParamIdx != before ? &g_handoff.ChanDecThreadData[before] : nullptr;
  // The watch runs with the non-recursive lock held, so it must not call Tune.
  if (g_rig->watch && g_rig->watch(SymbolView{result, o.calls, h, record})) {
    g_rig->ended = true;
    SetEvent(g_rig->done);
  }
  return result;
}

void OnStatus(uint32_t status, float*, void*) {
  std::lock_guard<std::mutex> g(g_rig->lock);
  g_rig->outcome.statuses.push_back(status);
}

std::vector<std::string> NewestCoarseLog(const std::string& folder) {
  WIN32_FIND_DATAA d;
  HANDLE f = FindFirstFileA((folder + "\\DVBT_Coarse*").c_str(), &d);
  std::string newest;
  FILETIME when = {};
  if (f != INVALID_HANDLE_VALUE) {
    do {
      // With equal times the later entry found wins.
      if (CompareFileTime(&d.ftLastWriteTime, &when) >= 0) {
        when = d.ftLastWriteTime;
        newest = d.cFileName;
      }
    } while (FindNextFileA(f, &d));
    FindClose(f);
  }
  std::vector<std::string> lines;
  std::ifstream in(folder + "\\" + newest, std::ios::binary);
  for (std::string l; !newest.empty() && std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

void Start() {
  g_rig = new Rig;
  Rig& r = *g_rig;
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  r.folder = std::string(tmp) + "chain_rig_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(r.folder.c_str(), nullptr);
  r.ini = r.folder + "\\" OVN_INI_FILE_NAME;
  const char* ini = r.ini.c_str();
  WritePrivateProfileStringA(OVN_INI_SECTION_LOG, "Coarse", "1", ini);
  WritePrivateProfileStringA(OVN_INI_SECTION_LOG, "Dir", r.folder.c_str(), ini);
  // All-null arguments flush the cached ini file, so the settings are on disk before logging is
  // initialised from it.
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, ini);
  r.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  OvnInitLogging(&r.handle.logSettings, "DVBT", ini);
  // The real driver is saved before the table entry is overwritten; the wrapper calls it and
  // Shutdown puts it back.
  r.realSymDemod = g_ctrlCallees.ofdmSymDemod;
  g_ctrlCallees.ofdmSymDemod = WatchedSymDemod;
  r.block = OvnDemodControlInit(DEMOD_MODE_STANDALONE, DEMOD_STANDARD_DVBT, nullptr, &r.handle, ini);
  ovn_sta_LoadSettings(GetModuleHandleA(nullptr), 101, 104);
  g_StaState.pfnAppAttach = UsbAttachNotify;
  g_StaState.pfnAppDetach = UsbDetachNotify;
  r.handle.pStaState = &g_StaState;
  r.handle.xt = 1.9f;
  r.handle.sinrScaleDefault = 1.0f;
  r.block->OvnDemodRegisterStatusCallback(OnStatus);
}

}  // namespace

// Averages the linear values before converting to dB; -100 stands for no decoding call.
double Outcome::SinrDb() const { return sinrCount ? 10.0 * log10(sinrSum / sinrCount) : -100.0; }

bool Outcome::Logged(const std::string& fragment) const { return !Line(fragment).empty(); }

std::string Outcome::Line(const std::string& fragment) const {
  for (const std::string& l : log)
    if (l.find(fragment) != std::string::npos) return l;
  return "";
}

Outcome Tune(const std::string& sceneText, float freqMHz, int bwMHz, SymbolWatch watch, unsigned timeoutMs) {
  if (!g_rig) Start();
  Rig& r = *g_rig;
  const std::string scene = r.folder + "\\scene" + std::to_string(++r.scenes) + ".ini";
  std::ofstream(scene, std::ios::binary) << sceneText;
  SetEnvironmentVariableA("OVN_TUNER_SCENE", scene.c_str());
  {
    std::lock_guard<std::mutex> g(r.lock);
    r.outcome = Outcome{};
    r.watch = std::move(watch);
    r.ended = false;
  }
  // Clears the signal left by the previous tune, and must come before the start or an early end
  // would be lost.
  ResetEvent(r.done);
  DemodChannelParams ch = {freqMHz, bwMHz, 0, 0, {0, 0, 0}};
  r.block->OvnDemodSetChannel(&ch);
  r.block->OvnDemodSendControl(OVN_CONTROL_START, nullptr);
  int quality = -1;
  const DWORD start = GetTickCount();
  bool waiting = true;
  while (waiting) {
    // Once more after the watch has ended the tune, which a fast run may do before the first look.
    waiting = WaitForSingleObject(r.done, 100) == WAIT_TIMEOUT && GetTickCount() - start < timeoutMs;
    int32_t q = 0;
    r.block->OvnDemodGetInfo(OVN_INFO_QUALITY, &q);
    std::lock_guard<std::mutex> g(r.lock);
    // Keeps the last reading taken once decoding has been reached; without any decoding call it
    // stays -1.
    if (r.outcome.decodingCalls > 0) quality = q;
  }
  {
    std::lock_guard<std::mutex> g(r.lock);
    // After a time-out the watch has not set this, so it is set here before the stop.
    r.ended = true;
  }
  r.block->OvnDemodSendControl(OVN_CONTROL_STOP, nullptr);
  // Waits at most about 10 s (2000 x 5 ms) for the control loop to stop.
  for (int i = 0; i < 2000 && !OvnDemodIsStopped(); ++i) Sleep(5);
  Sleep(50);
  // Flushed before the log file is read back below.
  LogFlush();
  std::lock_guard<std::mutex> g(r.lock);
  Outcome o = r.outcome;
  o.quality = quality;
  o.log = NewestCoarseLog(r.folder);
  return o;
}

void Shutdown() {
  if (!g_rig) return;
  OvnDemodControlExit();
  g_ctrlCallees.ofdmSymDemod = g_rig->realSymDemod;
  ovn_sta_Exit();
  LogShutdown();
}

// sceneExtra lands in the Scene section and channelExtra at the end of Channel1.
std::string TsScene(const char* mode, const char* constellation, const char* rate, const char* guard,
                    const std::string& channelExtra, const std::string& sceneExtra) {
  return "[Scene]\npacing = fast\n" + sceneExtra +
         "\n[Channel1]\nfreq_mhz = 506\nbandwidth_mhz = 8\nlevel_dbm = -50\nsource = ts\nfile = " OVN_SHARED_DIR
         "/media/test_one_24128k.ts\nmode = " + mode + "\nconst = " + constellation + "\nrate = " + rate +
         "\nguard = " + guard + "\n" + channelExtra;
}

std::string VectorScene(const char* file, const std::string& channelExtra) {
  return std::string("[Scene]\npacing = fast\n[Channel1]\nfreq_mhz = 506\nbandwidth_mhz = 8\nlevel_dbm = -50\n"
                     "source = iq\nfile = " OVN_SHARED_DIR "/vectors/") +
         file + "\n" + channelExtra;
}

// Uses the 8 MHz channel's rate of 64/7 MHz: 1000 calls of 8192 + 1024 samples last 1.008 s.
double Seconds(int calls, int N, int Ng) { return calls * (double)(N + Ng) / (64e6 / 7.0); }

}  // namespace chain_rig
