// The simulated device's DLL face: the five driver calls the smart tuner routes here when a scene
// is named by OVN_TUNER_SCENE, with the signatures and semantics of the Win32 calls they replace.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sim_ahead_source.h"
#include "sim_bridge.h"
#include "sim_ini.h"

using namespace simtuner;

namespace {

thread_local DWORD tlsLastError = 0;

BOOL Fail(DWORD error) {
  tlsLastError = error;
  SetLastError(error);
  return FALSE;
}

double WallSeconds() {
  static LARGE_INTEGER freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return double(now.QuadPart) / double(freq.QuadPart);
}

double ThreadSeconds(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!thread || !GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  auto s = [](FILETIME f) { return double(uint64_t(f.dwHighDateTime) << 32 | f.dwLowDateTime) * 1e-7; };
  return s(kernel) + s(user);
}

// One simulated device per process, re-read when OVN_TUNER_SCENE names another scene. Its packets
// are made on a thread of its own, as the hardware makes them, so that the reader's thread spends
// its time on its own work; the reader only copies out what is made, and waits when nothing is.
class Device {
 public:
  HANDLE Open(const char* path, DWORD disposition);
  BOOL Ioctl(HANDLE h, DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen,
             DWORD* returned);
  BOOL Read(HANDLE h, void* buf, DWORD len, DWORD* read);
  BOOL Close(HANDLE h);
  void Cost(double* cpuSeconds, double* streamSeconds);
  void Make();

 private:
  using Lock = std::unique_lock<std::mutex>;
  bool LoadScene(Lock& lock, std::string* error);
  bool Present(Lock& lock, double now);
  void Arrive();
  void DropBridge(Lock& lock);
  void WaitIdle(Lock& lock);
  DWORD Check(HANDLE h);
  void AfterCall();
  void Report(const std::string& error);
  void StartMaker();
  void WakeReader();

  std::mutex m_;
  std::condition_variable makerCv_, readerCv_, hostCv_;
  std::string scenePath_;
  SceneConfig scene_;
  bool sceneOk_ = false;
  std::unique_ptr<Bridge> bridge_;
  double arrivalWall_ = 0;
  bool removed_ = false, removalDone_ = false;
  unsigned generation_ = 0;
  std::map<HANDLE, unsigned> handles_;
  uintptr_t nextHandle_ = 0x51A0;
  std::string reported_;
  HANDLE maker_ = nullptr;
  std::vector<AheadSource*> ahead_;  // the modulating sources of the bridge, on threads of their own
  double retiredCpu_ = 0;            // of the threads of bridges gone
  int hostsWaiting_ = 0;
  size_t readerWant_ = 0;
  bool makerWaiting_ = false;
};

// A scene problem is printed once, not at every open retry.
void Device::Report(const std::string& error) {
  if (error == reported_) return;
  reported_ = error;
  std::fprintf(stderr, "ovnsimtuner: %s\n", error.c_str());
}

// Never destroyed: its thread runs until the process ends.
Device& TheDevice() {
  static Device* device = new Device;
  return *device;
}

DWORD WINAPI MakerMain(void*) {
  TheDevice().Make();
  return 0;
}

// The making never runs on a bridge that goes away: it is let finish its packet first.
void Device::WaitIdle(Lock& lock) {
  ++hostsWaiting_;
  hostCv_.wait(lock, [this] { return !bridge_ || !bridge_->Making(); });
  --hostsWaiting_;
}

void Device::DropBridge(Lock& lock) {
  WaitIdle(lock);
  for (AheadSource* a : ahead_) retiredCpu_ += ThreadSeconds(a->Thread());
  ahead_.clear();
  bridge_.reset();
  readerCv_.notify_all();
}

bool Device::LoadScene(Lock& lock, std::string* error) {
  char path[MAX_PATH * 2];
  DWORD n = GetEnvironmentVariableA("OVN_TUNER_SCENE", path, sizeof path);
  if (n == 0 || n >= sizeof path) {
    *error = "OVN_TUNER_SCENE is not set";
    return false;
  }
  if (sceneOk_ && scenePath_ == path) return true;
  scenePath_ = path;
  sceneOk_ = false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string("cannot open scene file '") + path + "'";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  SceneConfig scene;
  if (!ParseScene(text.str(), FolderOf(path), &scene, error)) return false;
  DropBridge(lock);
  scene_ = scene;
  sceneOk_ = true;
  handles_.clear();
  removed_ = removalDone_ = false;
  arrivalWall_ = WallSeconds() + scene_.arrivalS;
  return true;
}

bool Device::Present(Lock& lock, double now) {
  if (now < arrivalWall_) return false;
  if (removed_) {
    removed_ = false;
    DropBridge(lock);
  }
  return true;
}

void Device::Arrive() {
  std::string error;
  // A transport stream is modulated on a thread of its own, ahead of the packets' thread.
  std::vector<AheadSource*> ahead;
  auto wrap = [&ahead](const ChannelConfig& ch, std::unique_ptr<SampleSource> src) -> std::unique_ptr<SampleSource> {
    if (!ch.tsSource) return src;
    auto a = std::make_unique<AheadSource>(std::move(src));
    ahead.push_back(a.get());
    return a;
  };
  std::unique_ptr<Broadcast> air = Broadcast::Create(scene_, &error, wrap);
  ahead_ = air ? ahead : std::vector<AheadSource*>();
  if (!air) {
    Report(error);
    sceneOk_ = false;
    return;
  }
  bridge_ = std::make_unique<Bridge>(scene_, std::move(air));
  if (scene_.paced) bridge_->Pace(WallSeconds());
  StartMaker();
  makerCv_.notify_one();
}

// The DLL is pinned: the thread runs until the process ends.
void Device::StartMaker() {
  if (maker_) return;
  HMODULE self;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCSTR>(&TheDevice), &self))
    return;
  maker_ = CreateThread(nullptr, 0, MakerMain, nullptr, 0, nullptr);
}

// The reader waits for a number of packets, or for the stream to stop.
void Device::WakeReader() {
  if (readerWant_ && (!bridge_ || bridge_->Made() >= readerWant_ || !bridge_->Flowing()))
    readerCv_.notify_all();
}

// The maker thread: one packet at a time, the air's work without the lock. At fast pacing it keeps
// the ring full; at real-time pacing it makes what the wall clock has made due.
void Device::Make() {
  Lock lock(m_);
  for (;;) {
    Bridge* b = bridge_.get();
    bool ready = b && !removed_ && hostsWaiting_ == 0;
    if (ready && scene_.paced) {
      b->Pace(WallSeconds());
      if (!b->PacketDue()) {
        WakeReader();
        lock.unlock();
        Sleep(1);
        lock.lock();
        continue;
      }
    } else if (!ready || !b->WantsPacket()) {
      WakeReader();
      makerWaiting_ = true;
      makerCv_.wait_for(lock, std::chrono::milliseconds(50));
      makerWaiting_ = false;
      continue;
    }
    uint64_t slot = b->BeginPacket();
    lock.unlock();
    b->GeneratePacket(slot);
    lock.lock();
    b->CommitPacket(slot);
    if (hostsWaiting_) hostCv_.notify_all();
    WakeReader();
  }
}

HANDLE Device::Open(const char* path, DWORD disposition) {
  Lock lock(m_);
  std::string error;
  if (!LoadScene(lock, &error)) {
    Report(error);
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!path || ToLower(path) != ToLower("\\\\.\\" + scene_.deviceName)) {
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition != OPEN_EXISTING) {
    Fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  double now = WallSeconds();
  if (!Present(lock, now)) {
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!bridge_) Arrive();
  if (!bridge_) {
    Fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = reinterpret_cast<HANDLE>(nextHandle_);
  nextHandle_ += 4;
  handles_[h] = generation_;
  return h;
}

// 0 when the handle reaches a present device, else the error the call fails with.
DWORD Device::Check(HANDLE h) {
  auto it = handles_.find(h);
  if (it == handles_.end()) return ERROR_INVALID_HANDLE;
  if (it->second != generation_ || removed_ || !bridge_) return ERROR_FILE_NOT_FOUND;
  bridge_->SetFirmwareLoaded(WallSeconds() >= arrivalWall_ + scene_.firmwareMs * 1e-3);
  return 0;
}

// A surprise removal at its stream time: every handle dies, the device stays away a while.
void Device::AfterCall() {
  if (removalDone_ || scene_.removalAtS < 0 || !bridge_ || bridge_->StreamTime() < scene_.removalAtS)
    return;
  removalDone_ = removed_ = true;
  ++generation_;
  arrivalWall_ = WallSeconds() + scene_.absentS;
}

BOOL Device::Ioctl(HANDLE h, DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen,
                   DWORD* returned) {
  Lock lock(m_);
  if (!returned) return Fail(ERROR_INVALID_PARAMETER);
  *returned = 0;
  if (DWORD e = Check(h)) return Fail(e);
  const uint8_t* rec = static_cast<const uint8_t*>(in);
  if (scene_.paced) bridge_->Pace(WallSeconds());
  bool idle = bridge_->NeedsIdle(code, rec, inLen);
  if (idle) {
    WaitIdle(lock);
    if (DWORD e = Check(h)) return Fail(e);
    if (scene_.paced) bridge_->MakeDue();
  }
  uint32_t r = 0;
  uint32_t err = bridge_->Ioctl(code, rec, inLen, static_cast<uint8_t*>(out), outLen, &r);
  *returned = r;
  AfterCall();
  if (idle) makerCv_.notify_one();
  return err ? Fail(err) : TRUE;
}

// At fast pacing a read is filled whole, as on demand; at real-time pacing it takes what the driver
// has queued. Either waits while nothing is there and the stream flows.
BOOL Device::Read(HANDLE h, void* buf, DWORD len, DWORD* read) {
  if (!read || !buf) return Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  size_t max = len / kPacketBytes;
  if (max == 0) return Fail(ERROR_INSUFFICIENT_BUFFER);
  uint8_t* out = static_cast<uint8_t*>(buf);
  Lock lock(m_);
  size_t n = 0;
  for (;;) {
    if (DWORD e = Check(h)) return Fail(e);
    n += bridge_->Take(out + n * kPacketBytes, max - n);
    if (makerWaiting_) makerCv_.notify_one();
    if (n == max || (scene_.paced && n > 0) || bridge_->Exhausted()) break;
    readerWant_ = scene_.paced ? 1 : std::min<size_t>(max - n, kFastAheadPackets);
    readerCv_.wait_for(lock, std::chrono::milliseconds(100));
    readerWant_ = 0;
  }
  AfterCall();
  *read = DWORD(n * kPacketBytes);
  if (n == 0) {
    lock.unlock();
    Sleep(10);  // nothing streams: the read completes empty
  }
  return TRUE;
}

BOOL Device::Close(HANDLE h) {
  Lock lock(m_);
  if (!handles_.erase(h)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}


void Device::Cost(double* cpuSeconds, double* streamSeconds) {
  Lock lock(m_);
  if (cpuSeconds) {
    *cpuSeconds = retiredCpu_ + ThreadSeconds(maker_);
    for (AheadSource* a : ahead_) *cpuSeconds += ThreadSeconds(a->Thread());
  }
  if (streamSeconds) *streamSeconds = bridge_ ? bridge_->StreamTime() : 0.0;
}

}  // namespace

extern "C" {

__declspec(dllexport) HANDLE WINAPI SimCreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES,
                                                   DWORD disposition, DWORD, HANDLE) {
  return TheDevice().Open(name, disposition);
}

__declspec(dllexport) BOOL WINAPI SimDeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inLen,
                                                     LPVOID out, DWORD outLen, LPDWORD returned,
                                                     LPOVERLAPPED overlapped) {
  if (overlapped) return Fail(ERROR_INVALID_PARAMETER);
  return TheDevice().Ioctl(h, code, in, inLen, out, outLen, returned);
}

__declspec(dllexport) BOOL WINAPI SimReadFile(HANDLE h, LPVOID buf, DWORD len, LPDWORD read,
                                              LPOVERLAPPED overlapped) {
  if (overlapped) return Fail(ERROR_INVALID_PARAMETER);
  return TheDevice().Read(h, buf, len, read);
}

__declspec(dllexport) BOOL WINAPI SimCloseHandle(HANDLE h) { return TheDevice().Close(h); }

__declspec(dllexport) DWORD WINAPI SimGetLastError(void) { return tlsLastError; }

// For the benchmark and test tools, never the receiver: the CPU seconds of the device's own
// threads, and the stream time of the signal it has made so far (at fast pacing, of what was read).
__declspec(dllexport) void WINAPI SimGetDeviceCost(double* cpuSeconds, double* streamSeconds) {
  TheDevice().Cost(cpuSeconds, streamSeconds);
}

}  // extern "C"
