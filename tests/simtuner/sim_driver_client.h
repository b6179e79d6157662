// The simulated device loaded as the smart tuner loads it, with the requests the smart tuner
// sends built as it builds them.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim_init_words.h"

// A file of this test program's own in the temp folder.
inline std::string TestTempPath(const std::string& name) {
  // The process id keeps test programs running at the same time apart. Within one process the same
  // name gives the same file, which the next writer replaces. GetTempPathA ends its result with a
  // backslash, so none is added.
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  return std::string(tmp) + "ovn_simtuner_test_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// An IQ source of a constant carrier in the reference vectors' format.
inline std::string WriteCarrierFile(const std::string& name) {
  std::string path = TestTempPath(name + ".s16");
  std::ofstream cw(path, std::ios::binary);
  const int16_t s[2] = {1000, 0};
  // 4096 equal I/Q pairs of 4 bytes each make 16384 bytes. A pair that never changes is a carrier
  // at zero offset from the channel centre.
  for (int k = 0; k < 4096; ++k) cw.write(reinterpret_cast<const char*>(s), sizeof s);
  return path;
}

// Loads the device library and calls it through public function pointers, so a test can put its
// own functions with the same signatures in their place. Vendor and Command build the 24-byte
// request records that the smaller helpers rely on. Check Loaded before the first call, because a
// missing library or entry point leaves null pointers.
class SimDriver {
 public:
  using CreateFileFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  using IoctlFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  using ReadFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  using CloseFn = BOOL(WINAPI*)(HANDLE);
  using LastErrorFn = DWORD(WINAPI*)(void);

  SimDriver() {
    dll_ = LoadLibraryA("ovnsimtuner.dll");
    if (!dll_) return;
    create = reinterpret_cast<CreateFileFn>(GetProcAddress(dll_, "SimCreateFileA"));
    ioctl = reinterpret_cast<IoctlFn>(GetProcAddress(dll_, "SimDeviceIoControl"));
    read = reinterpret_cast<ReadFn>(GetProcAddress(dll_, "SimReadFile"));
    close = reinterpret_cast<CloseFn>(GetProcAddress(dll_, "SimCloseHandle"));
    lastError = reinterpret_cast<LastErrorFn>(GetProcAddress(dll_, "SimGetLastError"));
  }
  bool Loaded() const { return dll_ && create && ioctl && read && close && lastError; }

  // Writes a scene file of this test program's own and names it in OVN_TUNER_SCENE.
  static std::string UseScene(const std::string& name, const std::string& text) {
    std::string path = TestTempPath(name + ".ini");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // variable names it.
    std::ofstream(path) << text;
    SetEnvironmentVariableA("OVN_TUNER_SCENE", path.c_str());
    return path;
  }

  HANDLE Open(const char* path = "\\\\.\\Ovn7100Device") {
    return create(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  // A vendor transfer in the 24-byte record; returns the call's result.
  BOOL Vendor(HANDLE h, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
              uint16_t length, void* data, DWORD* returned) {
    // Bytes 4 to 11 hold the request with its 16-bit fields low byte first, and bytes 20 and 21
    // repeat the length.
    uint8_t rec[24] = {};
    rec[4] = type;
    rec[5] = request;
    rec[6] = uint8_t(value);
    rec[7] = uint8_t(value >> 8);
    rec[8] = uint8_t(index);
    rec[9] = uint8_t(index >> 8);
    rec[10] = uint8_t(length);
    rec[11] = uint8_t(length >> 8);
    rec[20] = uint8_t(length);
    rec[21] = uint8_t(length >> 8);
    // Bit 7 of the type gives the direction: set for data from the device, clear for data to it.
    DWORD code = (type & 0x80) ? 0x80002004 : 0x80002000;
    return ioctl(h, code, rec, 24, data, length, returned, nullptr);
  }
  BOOL SetRegister(HANDLE h, uint8_t reg, uint32_t v) {
    DWORD r;
    // The register number shares the value field with the low byte, and the index field takes the
    // next 16 bits. Register 3 with 0x1D907 gives value 0x0703 and index 0x01D9. Bits 24 and up
    // are dropped.
    return Vendor(h, 0x40, 0x41, uint16_t(reg | (v & 0xFF) << 8), uint16_t(v >> 8), 0, nullptr, &r);
  }
  BOOL GetRegister(HANDLE h, uint8_t reg, uint32_t* v) {
    DWORD r;
    // Registers are addressed in bytes, four to each, so register 3 is at index 12. A transfer
    // that succeeds but returns fewer than 4 bytes counts as a failure.
    return Vendor(h, 0xC0, 0x42, 0, uint16_t((reg * 4) & 0xFF), 4, v, &r) && r == 4;
  }
  BOOL StartRx(HANDLE h) {
    DWORD r;
    return Vendor(h, 0x40, 0x43, 0, 0, 0, nullptr, &r);
  }
  BOOL StopRx(HANDLE h) {
    DWORD r;
    return Vendor(h, 0x40, 0x45, 0, 0, 0, nullptr, &r);
  }
  // A driver command; *answer gets the bytes-returned count.
  BOOL Command(HANDLE h, uint32_t cmd, uint32_t arg, DWORD* answer, void* out = nullptr, DWORD outLen = 0) {
    uint8_t rec[24] = {};
    // Command and argument go low byte first into bytes 0 to 7, so the argument starts where
    // Vendor puts the request type.
    for (int k = 0; k < 4; ++k) {
      rec[k] = uint8_t(cmd >> (8 * k));
      rec[4 + k] = uint8_t(arg >> (8 * k));
    }
    return ioctl(h, 0x80002010, rec, 24, out, outLen, answer, nullptr);
  }
  BOOL Stream(HANDLE h, bool start) {
    uint8_t rec[24] = {};
    rec[4] = 0x40;
    DWORD r;
    return ioctl(h, start ? 0x80002008 : 0x8000200c, rec, 24, nullptr, 0, &r, nullptr);
  }

  // What ovn_sta_Init(0, 506 MHz) sends: bring-up, tuner words, Fs and RF, stream and reception.
  bool InitDvbt8At506(HANDLE h) {
    DWORD a;
    uint8_t fn = 0, streaming = 0;
    uint32_t status = 0;
    DWORD r;
    // The && chain keeps the requests in this order and stops at the first that fails.
    if (!(Command(h, 5, 0, &a) && Command(h, 7, 0, &a) && Command(h, 9, 0, &a, &streaming, 1) &&
          Command(h, 11, 0, &a) && Command(h, 0, 1, &a) && Vendor(h, 0xC0, 0x48, 0, 0, 1, &fn, &r) &&
          GetRegister(h, 0, &status)))
      return false;
    if (!Write(h, kInitDvbt8At506)) return false;
    // The stream and reception start only after all the register words are in, so the first
    // packets are already made with the 506 MHz settings.
    return Command(h, 1, 150, &a) && Stream(h, true) && StartRx(h) && SetRegister(h, 8, 0x6280);
  }
  // Takes the array by reference so that its length comes with it. The words go out in array
  // order, and those sent before a failing write stay in effect.
  template <size_t N>
  bool Write(HANDLE h, const RegisterWrite (&writes)[N]) {
    for (const RegisterWrite& w : writes)
      if (!SetRegister(h, w.reg, w.value)) return false;
    return true;
  }

  CreateFileFn create = nullptr;
  IoctlFn ioctl = nullptr;
  ReadFn read = nullptr;
  CloseFn close = nullptr;
  LastErrorFn lastError = nullptr;

 private:
  HMODULE dll_ = nullptr;
};
