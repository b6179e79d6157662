// A demodulator library for the capture filter's tests, with Kestreldem's exports and interface
// block but no signal processing: each START is answered after a scripted delay with a scripted
// status and, after SIGNAL_ACQUIRED, a scripted number of numbered transport-stream packets; every
// call is written to a journal. The script is the INI file named by OVN_SCRIPTED_DEMOD:
//
//   [Script]
//   journal = path               ; where the journal lines go (none: no journal)
//   init = ok | null             ; what OvnDemodInit returns
//   status = acquired | not_found | lost | error | none   ; answer to every START ...
//   status.N = ...               ; ... or to the N-th START of this initialisation
//   status_delay_ms = 20
//   acquired_offset_khz = 0      ; SIGNAL_ACQUIRED reports the channel frequency plus this
//   packets = 0                  ; packets after each SIGNAL_ACQUIRED
//   chunk = 7                    ; packets per data call
//   interval_ms = 5              ; pause between data calls
//   flag = 1                     ; the data calls' flag
//   strength = 0, quality = 0    ; information ids 0 and 1
//
// A packet is 0x47, PID 0x100, a continuity counter, then the initialisation's run number and the
// packet's number (both 32-bit little-endian) and a pattern; the journal's line
// "data run=R first=F count=C flag=X" lists each call's packets.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <deque>
#include <string>

#include "OvnDemodInterface.h"

namespace {

struct Script {
  std::wstring path;
  std::string journal;
  bool initNull = false;
  int statusDelayMs = 20;
  int acquiredOffsetKHz = 0;
  int packets = 0;
  int chunk = 7;
  int intervalMs = 5;
  int flag = 1;
  int strength = 0;
  int quality = 0;
};

enum Answer { kAcquired, kNotFound, kLost, kError, kNone };

CRITICAL_SECTION g_lock;
Script g_script;
DemodInterface g_block;
bool g_initialised = false;
DemodChannelParams g_channel = {};
std::deque<uint32_t> g_requests;
HANDLE g_wake = nullptr;
HANDLE g_thread = nullptr;
volatile LONG g_exit = 0;
int g_starts = 0;
uint32_t g_run = 0;

void Journal(const char* format, ...) {
  if (g_script.journal.empty()) return;
  char line[512];
  int n = snprintf(line, sizeof line, "%lu ", GetTickCount());
  va_list args;
  va_start(args, format);
  vsnprintf(line + n, sizeof line - n - 2, format, args);
  va_end(args);
  strcat(line, "\n");
  EnterCriticalSection(&g_lock);
  HANDLE file = CreateFileA(g_script.journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr);
    CloseHandle(file);
  }
  LeaveCriticalSection(&g_lock);
}

int ReadInt(const wchar_t* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntW(L"Script", key, fallback, g_script.path.c_str()));
}

std::wstring ReadText(const wchar_t* key, const wchar_t* fallback) {
  wchar_t text[MAX_PATH];
  GetPrivateProfileStringW(L"Script", key, fallback, text, MAX_PATH, g_script.path.c_str());
  return text;
}

void LoadScript() {
  g_script = Script();
  wchar_t path[MAX_PATH];
  if (!GetEnvironmentVariableW(L"OVN_SCRIPTED_DEMOD", path, MAX_PATH)) return;
  g_script.path = path;
  std::wstring journal = ReadText(L"journal", L"");
  g_script.journal.assign(journal.begin(), journal.end());
  g_script.initNull = ReadText(L"init", L"ok") == L"null";
  g_script.statusDelayMs = ReadInt(L"status_delay_ms", 20);
  g_script.acquiredOffsetKHz = ReadInt(L"acquired_offset_khz", 0);
  g_script.packets = ReadInt(L"packets", 0);
  g_script.chunk = ReadInt(L"chunk", 7);
  g_script.intervalMs = ReadInt(L"interval_ms", 5);
  g_script.flag = ReadInt(L"flag", 1);
  g_script.strength = ReadInt(L"strength", 0);
  g_script.quality = ReadInt(L"quality", 0);
}

Answer AnswerToStart(int start) {
  std::wstring key = L"status." + std::to_wstring(start);
  std::wstring text = ReadText(key.c_str(), ReadText(L"status", L"acquired").c_str());
  if (text == L"not_found") return kNotFound;
  if (text == L"lost") return kLost;
  if (text == L"error") return kError;
  if (text == L"none") return kNone;
  return kAcquired;
}

// Waits for the time or a new request; true when a request came (or the library shuts down).
bool Interrupted(DWORD ms) {
  if (WaitForSingleObject(g_wake, ms) == WAIT_OBJECT_0) {
    SetEvent(g_wake);
    return true;
  }
  return g_exit != 0;
}

bool PendingRequest() {
  EnterCriticalSection(&g_lock);
  bool pending = !g_requests.empty();
  LeaveCriticalSection(&g_lock);
  return pending || g_exit;
}

void SendStatus(uint32_t status, float value) {
  EnterCriticalSection(&g_lock);
  StatusCallback callback = g_block.statusCallback;
  void* context = g_block.appContext;
  LeaveCriticalSection(&g_lock);
  Journal("status %u value=%.4f", status, value);
  if (callback) callback(status, &value, context);
}

void Deliver() {
  static char chunk[188 * 64];
  uint32_t sent = 0;
  while (sent < static_cast<uint32_t>(g_script.packets) && !PendingRequest()) {
    uint32_t count = static_cast<uint32_t>(g_script.chunk);
    if (count > 64) count = 64;
    if (count > g_script.packets - sent) count = g_script.packets - sent;
    for (uint32_t i = 0; i < count; ++i) {
      char* p = chunk + i * 188;
      uint32_t seq = sent + i;
      for (int b = 12; b < 188; ++b) p[b] = static_cast<char>(seq + b);
      p[0] = 0x47;
      p[1] = 0x01;
      p[2] = 0x00;
      p[3] = static_cast<char>(0x10 | (seq & 0x0F));
      memcpy(p + 4, &g_run, 4);
      memcpy(p + 8, &seq, 4);
    }
    EnterCriticalSection(&g_lock);
    AVdataCallback callback = g_block.dataCallback;
    void* context = g_block.appContext;
    LeaveCriticalSection(&g_lock);
    Journal("data run=%u first=%u count=%u flag=%d", g_run, sent, count, g_script.flag);
    if (callback) callback(chunk, count * 188, 0, context, static_cast<uint32_t>(g_script.flag));
    sent += count;
    if (g_script.intervalMs && Interrupted(g_script.intervalMs)) break;
  }
}

void RunStart() {
  ++g_starts;
  Answer answer = AnswerToStart(g_starts);
  if (answer == kNone || Interrupted(g_script.statusDelayMs)) return;
  EnterCriticalSection(&g_lock);
  float mhz = g_channel.freq;
  LeaveCriticalSection(&g_lock);
  switch (answer) {
    case kAcquired:
      SendStatus(SIGNAL_ACQUIRED, mhz + g_script.acquiredOffsetKHz / 1000.0f);
      Deliver();
      break;
    case kNotFound: SendStatus(SIGNAL_NOT_FOUND, mhz); break;
    case kLost: SendStatus(SIGNAL_LOST, mhz); break;
    default: {
      float code;
      int32_t err = DEMOD_ERR_DEMOD_INIT;
      memcpy(&code, &err, 4);
      SendStatus(ERROR1, code);
      break;
    }
  }
}

DWORD WINAPI DemodThread(void*) {
  while (!g_exit) {
    WaitForSingleObject(g_wake, INFINITE);
    for (;;) {
      EnterCriticalSection(&g_lock);
      if (g_requests.empty()) {
        LeaveCriticalSection(&g_lock);
        break;
      }
      uint32_t request = g_requests.front();
      g_requests.pop_front();
      LeaveCriticalSection(&g_lock);
      if (g_exit) break;
      if (request == OVN_CONTROL_START) RunStart();
    }
  }
  return 0;
}

void OpSetUserData(void* p) { g_block.userPointer = p; }
void OpSelectProgram(const void*) { Journal("select_program"); }

void OpRegisterData(AVdataCallback cb) {
  Journal("register_data %s", cb ? "set" : "null");
  EnterCriticalSection(&g_lock);
  g_block.dataCallback = cb;
  LeaveCriticalSection(&g_lock);
}

void OpRegisterStatus(StatusCallback cb) {
  Journal("register_status %s", cb ? "set" : "null");
  EnterCriticalSection(&g_lock);
  g_block.statusCallback = cb;
  LeaveCriticalSection(&g_lock);
}

void OpSetChannel(const DemodChannelParams* ch) {
  if (!ch) return;
  Journal("set_channel freq=%.4f bw=%d rate=%d mod=%d reserved=%d,%d,%d", ch->freq, ch->bandwidthMHz, ch->codeRate,
          ch->modulation, ch->reserved[0], ch->reserved[1], ch->reserved[2]);
  EnterCriticalSection(&g_lock);
  g_channel = *ch;
  LeaveCriticalSection(&g_lock);
}

void OpSendControl(uint32_t control, void*) {
  Journal("control %u", control);
  EnterCriticalSection(&g_lock);
  g_requests.push_back(control);
  LeaveCriticalSection(&g_lock);
  SetEvent(g_wake);
}

void OpGetInfo(uint32_t id, void* out) {
  Journal("get_info %u", id);
  if (!out) return;
  int32_t value = id == OVN_INFO_STRENGTH ? g_script.strength : id == OVN_INFO_QUALITY ? g_script.quality : 0;
  memcpy(out, &value, 4);
}

}  // namespace

extern "C" __declspec(dllexport) DemodInterface* OvnDemodInit(void* appContext) {
  LoadScript();
  // One demodulator per process, as the real library keeps it.
  if (g_initialised || g_script.initNull) {
    Journal("init refused");
    return nullptr;
  }
  wchar_t runText[16] = L"0";
  GetEnvironmentVariableW(L"OVN_SCRIPTED_DEMOD_RUN", runText, 16);
  g_run = static_cast<uint32_t>(_wtoi(runText)) + 1;
  SetEnvironmentVariableW(L"OVN_SCRIPTED_DEMOD_RUN", std::to_wstring(g_run).c_str());
  Journal("init run=%u", g_run);
  g_block = DemodInterface();
  g_block.OvnDemodSetUserData = OpSetUserData;
  g_block.OvnDemodSelectProgram = OpSelectProgram;
  g_block.OvnDemodRegisterDataCallback = OpRegisterData;
  g_block.OvnDemodSetChannel = OpSetChannel;
  g_block.OvnDemodRegisterStatusCallback = OpRegisterStatus;
  g_block.OvnDemodSendControl = OpSendControl;
  g_block.OvnDemodGetInfo = OpGetInfo;
  g_block.appContext = appContext;
  g_requests.clear();
  g_starts = 0;
  g_exit = 0;
  g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_thread = CreateThread(nullptr, 0, DemodThread, nullptr, 0, nullptr);
  g_initialised = true;
  return &g_block;
}

#ifndef SCRIPTED_DEMOD_WITHOUT_UNINIT
extern "C" __declspec(dllexport) void OvnDemodUninit() {
  Journal("uninit");
  if (!g_initialised) return;
  // Like the real library: the threads have ended and no callback follows when this returns.
  g_exit = 1;
  SetEvent(g_wake);
  WaitForSingleObject(g_thread, INFINITE);
  CloseHandle(g_thread);
  CloseHandle(g_wake);
  g_block = DemodInterface();
  g_initialised = false;
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
  if (reason == DLL_PROCESS_DETACH) DeleteCriticalSection(&g_lock);
  return TRUE;
}
