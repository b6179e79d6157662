// A server process whose demodulator is a scripted double. It acquires at once and delivers
// numbered transport-stream packets at the payload rate of 8K 64-QAM 7/8 with guard 1/32
// (31.668 Mbit/s), one OFDM symbol's worth (up to 20 packets) per call, as the decoder does.
// Started as "<exe> -startprocess" by the service's control thread, in place of Kestrelsvc.
//   OVN_LINK_DOUBLE_PACKETS  packets to deliver per START (default 60000)
//   OVN_LINK_DOUBLE_INIT     "fail": the decoder set-up fails, so the server cannot start
//   OVN_LINK_DOUBLE_DELAY_MS the decoder set-up takes this long (a server slow to start, which
//                            holds the client's objects already)
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "CtrlCallees.h"
#include "DVBTAPI.h"
#include "OvnDemodControl.h"
#include "LinkPackets.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "ProcessMain.h"
#include "ServiceLink.h"

namespace {

const double kPacketsPerSecond = 31.668e6 / (TS_PACKET_BYTES * 8);
const int kPacketsPerSymbol = 20;

int g_total = 60000;
int g_sent = 0;
LARGE_INTEGER g_start, g_frequency;

int Zero(int, float) { return 0; }
int ZeroArg(int) { return 0; }
int TuneStart(DemodHandle*, int) {
  g_sent = 0;
  QueryPerformanceCounter(&g_start);
  return 1;
}
void Nothing(DemodHandle*) {}
int Acquired(DemodHandle*) { return 1; }
int DecoderStart(DemodHandle*) {
  if (const char* delay = getenv("OVN_LINK_DOUBLE_DELAY_MS")) Sleep((DWORD)atoi(delay));
  const char* init = getenv("OVN_LINK_DOUBLE_INIT");
  return init && strcmp(init, "fail") == 0 ? 0 : 1;
}

int Symbol(DemodHandle*) {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  double elapsed = double(now.QuadPart - g_start.QuadPart) / double(g_frequency.QuadPart);
  int due = (int)(elapsed * kPacketsPerSecond);
  if (due > g_total) due = g_total;
  if (due <= g_sent) {
    Sleep(1);
    return 0;
  }
  char packets[kPacketsPerSymbol * TS_PACKET_BYTES];
  while (g_sent < due) {
    int n = due - g_sent < kPacketsPerSymbol ? due - g_sent : kPacketsPerSymbol;
    for (int i = 0; i < n; ++i) FillTestPacket(packets + i * TS_PACKET_BYTES, (uint32_t)(g_sent + i));
    OvnDemodAVdata(packets, (size_t)n * TS_PACKET_BYTES, 0, 1);
    g_sent += n;
  }
  return 0;
}

}  // namespace

int main() {
  QueryPerformanceFrequency(&g_frequency);
  if (const char* total = getenv("OVN_LINK_DOUBLE_PACKETS")) g_total = atoi(total);
  g_ctrlCallees = ControlCallees{Zero,    Zero,     ZeroArg,      ZeroArg, ZeroArg, TuneStart,
                                 Nothing, Acquired, Symbol,       DecoderStart, Nothing, DemodGetReservedInfo};
  LogInit("link double", 1, 0, 0, NULL, 0, 0);
  OvnSetResourceModule(GetModuleHandleA(NULL));
  CreateNameObjectStrings();
  int result = ProcessMain();
  LogShutdown();
  return result;
}
