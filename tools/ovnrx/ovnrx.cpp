// ovnrx: a command-line test host that uses the demodulator library as a television application
// does. It loads the library, registers both callbacks, tunes, starts, runs for a while, prints
// every status and once a second the signal information, writes the delivered packets to a
// file, then stops and unloads.
//
//   ovnrx --freq MHZ [--bw MHZ] [--seconds S] [--packets N] [--out FILE.ts] [--lib PATH]
//
// Exit code: 0 when packets were received, 2 when none, 1 on an error of the host itself.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "OvnDemodInterface.h"
#include "RxArgs.h"

namespace {

struct Host {
  CRITICAL_SECTION lock;
  FILE* out = NULL;
  unsigned long long packets = 0;
  bool writeFailed = false;
};

void OnData(const char* data, size_t length, size_t, void* ctx, uint32_t) {
  Host* host = static_cast<Host*>(ctx);
  EnterCriticalSection(&host->lock);
  host->packets += length / 188;
  if (host->out && fwrite(data, 1, length, host->out) != length) host->writeFailed = true;
  LeaveCriticalSection(&host->lock);
}

void OnStatus(uint32_t status, float* value, void* ctx) {
  Host* host = static_cast<Host*>(ctx);
  EnterCriticalSection(&host->lock);
  switch (status) {
    case SIGNAL_ACQUIRED: printf("SIGNAL_ACQUIRED %.3f\n", *value); break;
    case SIGNAL_NOT_FOUND: printf("SIGNAL_NOT_FOUND\n"); break;
    case SIGNAL_LOST: printf("SIGNAL_LOST\n"); break;
    case ERROR1: {
      uint32_t code;
      memcpy(&code, value, sizeof code);
      printf("ERROR1 0x%08X\n", code);
      break;
    }
    default: printf("STATUS %u\n", status); break;
  }
  fflush(stdout);
  LeaveCriticalSection(&host->lock);
}

std::string DefaultLibraryPath() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  std::string dir(path, n);
  size_t slash = dir.find_last_of("\\/");
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  return dir + "Kestreldem.dll";
}

void PrintInfo(DemodInterface* demod, Host* host) {
  int32_t strength = 0, quality = 0;
  float ber = 0.0f;
  demod->OvnDemodGetInfo(OVN_INFO_STRENGTH, &strength);
  demod->OvnDemodGetInfo(OVN_INFO_QUALITY, &quality);
  demod->OvnDemodGetInfo(OVN_INFO_BER, &ber);
  EnterCriticalSection(&host->lock);
  printf("info strength=%d quality=%d ber=%.3g\n", strength, quality, ber);
  fflush(stdout);
  LeaveCriticalSection(&host->lock);
}

}  // namespace

int main(int argc, char** argv) {
  RxArgs args;
  std::string error;
  if (!ParseRxArgs(argc, argv, &args, &error)) {
    fprintf(stderr, "ovnrx: %s\n%s\n", error.c_str(), kRxUsage);
    return 1;
  }
  std::string lib = args.lib.empty() ? DefaultLibraryPath() : args.lib;
  HMODULE module = LoadLibraryA(lib.c_str());
  if (!module) {
    fprintf(stderr, "ovnrx: cannot load %s (error %lu)\n", lib.c_str(), GetLastError());
    return 1;
  }
  OvnDemodInitFn init = reinterpret_cast<OvnDemodInitFn>(GetProcAddress(module, "OvnDemodInit"));
  OvnDemodUninitFn uninit = reinterpret_cast<OvnDemodUninitFn>(GetProcAddress(module, "OvnDemodUninit"));
  if (!init || !uninit) {
    fprintf(stderr, "ovnrx: %s lacks OvnDemodInit or OvnDemodUninit\n", lib.c_str());
    FreeLibrary(module);
    return 1;
  }
  Host host;
  InitializeCriticalSection(&host.lock);
  if (!args.out.empty() && !(host.out = fopen(args.out.c_str(), "wb"))) {
    fprintf(stderr, "ovnrx: cannot create %s\n", args.out.c_str());
    FreeLibrary(module);
    return 1;
  }
  DemodInterface* demod = init(&host);
  if (!demod) {
    fprintf(stderr, "ovnrx: OvnDemodInit failed\n");
    if (host.out) fclose(host.out);
    FreeLibrary(module);
    return 1;
  }
  demod->OvnDemodRegisterDataCallback(OnData);
  demod->OvnDemodRegisterStatusCallback(OnStatus);
  DemodChannelParams channel = {};
  channel.freq = args.freqMHz;
  channel.bandwidthMHz = args.bwMHz;
  demod->OvnDemodSetChannel(&channel);
  demod->OvnDemodSendControl(OVN_CONTROL_START, NULL);
  // Once a second the signal information; --packets ends the run early once that many arrived.
  for (int tick = 1; tick <= args.seconds * 10; ++tick) {
    Sleep(100);
    if (tick % 10 == 0) PrintInfo(demod, &host);
    EnterCriticalSection(&host.lock);
    const bool enough = args.packets > 0 && (long long)host.packets >= args.packets;
    LeaveCriticalSection(&host.lock);
    if (enough) break;
  }
  demod->OvnDemodSendControl(OVN_CONTROL_STOP, NULL);
  uninit();
  FreeLibrary(module);
  bool failed = false;
  if (host.out) failed = fclose(host.out) != 0 || host.writeFailed;
  DeleteCriticalSection(&host.lock);
  fprintf(stderr, "ovnrx: %llu packets received\n", host.packets);
  if (failed) {
    fprintf(stderr, "ovnrx: writing %s failed\n", args.out.c_str());
    return 1;
  }
  return host.packets ? 0 : 2;
}
