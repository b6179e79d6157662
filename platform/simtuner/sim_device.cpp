// The simulated device's DLL face: the five driver calls the smart tuner routes here when a scene
// is named by OVN_TUNER_SCENE, with the signatures and semantics of the Win32 calls they replace.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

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

// One simulated device per process, re-read when OVN_TUNER_SCENE names another scene.
class Device {
 public:
  HANDLE Open(const char* path, DWORD disposition);
  BOOL Ioctl(HANDLE h, DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen,
             DWORD* returned);
  BOOL Read(HANDLE h, void* buf, DWORD len, DWORD* read);
  BOOL Close(HANDLE h);

 private:
  bool LoadScene(std::string* error);
  bool Present(double now);
  void Arrive();
  DWORD Check(HANDLE h);
  void AfterCall();
  void Pace(double now);
  void Report(const std::string& error);
  void StartProducer();

  std::mutex m_;
  std::string scenePath_;
  SceneConfig scene_;
  bool sceneOk_ = false;
  std::unique_ptr<Bridge> bridge_;
  double arrivalWall_ = 0;
  bool removed_ = false, removalDone_ = false;
  unsigned generation_ = 0;
  std::map<HANDLE, unsigned> handles_;
  uintptr_t nextHandle_ = 0x51A0;
  double paceWall_ = 0, paceCredit_ = 0;
  std::string reported_;
  bool producing_ = false;
};

// A scene problem is printed once, not at every open retry.
void Device::Report(const std::string& error) {
  if (error == reported_) return;
  reported_ = error;
  std::fprintf(stderr, "ovnsimtuner: %s\n", error.c_str());
}

Device& TheDevice() {
  static Device device;
  return device;
}

bool Device::LoadScene(std::string* error) {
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
  scene_ = scene;
  sceneOk_ = true;
  bridge_.reset();
  handles_.clear();
  removed_ = removalDone_ = false;
  arrivalWall_ = WallSeconds() + scene_.arrivalS;
  return true;
}

bool Device::Present(double now) {
  if (now < arrivalWall_) return false;
  if (removed_) {
    removed_ = false;
    bridge_.reset();
  }
  return true;
}

void Device::Arrive() {
  std::string error;
  std::unique_ptr<Broadcast> air = Broadcast::Create(scene_, &error);
  if (!air) {
    Report(error);
    sceneOk_ = false;
    return;
  }
  bridge_ = std::make_unique<Bridge>(scene_, std::move(air));
  paceWall_ = WallSeconds();
  paceCredit_ = 0;
  if (scene_.paced) StartProducer();
}

// A paced device makes its packets on a thread of its own, as the hardware does, so the reader's
// thread spends its time on its own work. The DLL is pinned: the thread runs until the process ends.
void Device::StartProducer() {
  if (producing_) return;
  HMODULE self;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCSTR>(&TheDevice), &self))
    return;  // without the pin the reads still produce what is due
  producing_ = true;
  std::thread([this] {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_);
        if (bridge_ && !removed_ && scene_.paced) Pace(WallSeconds());
      }
      Sleep(1);
    }
  }).detach();
}

HANDLE Device::Open(const char* path, DWORD disposition) {
  std::lock_guard<std::mutex> lock(m_);
  std::string error;
  if (!LoadScene(&error)) {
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
  if (!Present(now)) {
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

void Device::Pace(double now) {
  double fs = bridge_->InEffect().fsHz;
  if (bridge_->Flowing())
    paceCredit_ += (now - paceWall_) * fs * scene_.speed / kSamplesPerPacket;
  paceWall_ = now;
  uint64_t due = uint64_t(paceCredit_);
  paceCredit_ -= double(due);
  if (due > scene_.queuePackets) {
    bridge_->Skip(due - scene_.queuePackets);
    due = scene_.queuePackets;
  }
  bridge_->ProduceUntil(bridge_->ProducedPackets() + due);
}

BOOL Device::Ioctl(HANDLE h, DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen,
                   DWORD* returned) {
  std::lock_guard<std::mutex> lock(m_);
  if (!returned) return Fail(ERROR_INVALID_PARAMETER);
  *returned = 0;
  if (DWORD e = Check(h)) return Fail(e);
  if (scene_.paced) Pace(WallSeconds());
  uint32_t r = 0;
  uint32_t err = bridge_->Ioctl(code, static_cast<const uint8_t*>(in), inLen,
                                static_cast<uint8_t*>(out), outLen, &r);
  *returned = r;
  AfterCall();
  return err ? Fail(err) : TRUE;
}

BOOL Device::Read(HANDLE h, void* buf, DWORD len, DWORD* read) {
  if (!read || !buf) return Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  size_t max = len / kPacketBytes;
  if (max == 0) return Fail(ERROR_INSUFFICIENT_BUFFER);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (DWORD e = Check(h)) return Fail(e);
      bool fast = !scene_.paced;
      if (!fast) Pace(WallSeconds());
      size_t n = bridge_->Take(static_cast<uint8_t*>(buf), max, fast);
      AfterCall();
      if (n > 0 || !bridge_->Flowing()) {
        *read = DWORD(n * kPacketBytes);
        if (n == 0) Sleep(10);  // nothing streams: the read completes empty
        return TRUE;
      }
    }
    Sleep(1);
  }
}

BOOL Device::Close(HANDLE h) {
  std::lock_guard<std::mutex> lock(m_);
  if (!handles_.erase(h)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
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

}  // extern "C"
