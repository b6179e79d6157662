// bdahost: a test host that uses the BDA capture filter as a television application does. It builds
// the graph (network provider stand-in, the tuner from the BDA tuner category, a sink writing the
// stream to a file), then runs its commands in order and prints one line per result. Copied under
// an application's executable name it tunes as that application does.
//
//   bdahost --out FILE.ts [--log FILE] [--network dvbt|isdbt|atsc|unknown|none]
//           [--provider NAME] [--tuner NAME] COMMAND...
//
// Commands: tune:KHZ[:BW[:RATE:MOD]]  scan:KHZ[:BW]  run  pause  stop  wait:MS  stats  bytes:N[:MS]
// settle:MS (until the sink got nothing new for MS, at most a minute)  leave (scan is Media Center's three requests around a channel: +1/6 MHz, -1/6 MHz, on the
// channel; leave takes the tuner out of the graph and lets the graph go, and only tune, scan, wait
// and stats may follow it).
// Exit code 0 when every command ran, 1 on a fault of the host or of its command line.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "DebugOutputCapture.h"
#include "HostGraph.h"
#include "HostOptions.h"
#include "HostTuning.h"

namespace {

const DWORD kSettleLimitMs = 60000;

void PrintCommit(const TuneRequest& r, const TuneResult& t, const SignalReport& s) {
  printf("commit freq=%lu bw=%lu start=0x%08lX hr=0x%08lX state=%lu locked=%d present=%d ms=%lu\n",
         r.frequencyKHz, r.bandwidthMHz, static_cast<unsigned long>(t.startHr),
         static_cast<unsigned long>(t.commitHr), t.changeState, s.locked, s.present, t.commitMs);
}

bool RunCommand(const HostCommand& c, HostGraph& graph, HostTuner& tuner) {
  CTsFileSink* sink = graph.Sink();
  switch (c.kind) {
    case HostCommand::kTune: {
      TuneResult result = tuner.Tune(c.tune);
      PrintCommit(c.tune, result, tuner.Signal());
      return true;
    }
    case HostCommand::kScan: {
      const LONG offsets[3] = {167, -167, 0};
      for (LONG offset : offsets) {
        TuneRequest r = c.tune;
        r.frequencyKHz = static_cast<ULONG>(static_cast<LONG>(c.tune.frequencyKHz) + offset);
        TuneResult result = tuner.Tune(r);
        PrintCommit(r, result, tuner.Signal());
      }
      return true;
    }
    case HostCommand::kLeave:
      graph.Leave();
      printf("leave\n");
      return true;
    case HostCommand::kRun:
    case HostCommand::kPause:
    case HostCommand::kStop: {
      IMediaControl* control = graph.Control();
      if (!control) return false;
      DWORD t0 = GetTickCount();
      HRESULT hr = c.kind == HostCommand::kRun ? control->Run() : c.kind == HostCommand::kPause ? control->Pause()
                                                                                                 : control->Stop();
      printf("%s hr=0x%08lX ms=%lu\n", c.text.c_str(), static_cast<unsigned long>(hr), GetTickCount() - t0);
      return SUCCEEDED(hr);
    }
    case HostCommand::kWait:
      Sleep(c.value);
      return true;
    case HostCommand::kStats: {
      SignalReport s = tuner.Signal();
      printf("stats strength=%ld quality=%ld present=%d locked=%d\n", s.strength, s.quality, s.present, s.locked);
      return true;
    }
    case HostCommand::kSettle: {
      if (!sink) return false;
      DWORD t0 = GetTickCount(), quietSince = t0;
      uint64_t last = sink->Bytes();
      while (GetTickCount() - quietSince < c.value && GetTickCount() - t0 < kSettleLimitMs) {
        Sleep(10);
        uint64_t now = sink->Bytes();
        if (now != last) quietSince = GetTickCount();
        last = now;
      }
      printf("settle bytes=%llu ms=%lu\n", static_cast<unsigned long long>(last), GetTickCount() - t0);
      return true;
    }
    case HostCommand::kBytes: {
      if (!sink) return false;
      DWORD t0 = GetTickCount();
      while (sink->Bytes() < c.bytes && GetTickCount() - t0 < c.value) Sleep(10);
      printf("bytes %llu\n", static_cast<unsigned long long>(sink->Bytes()));
      return true;
    }
  }
  return false;
}

void WriteLog(const std::string& path, DebugOutputCapture& capture) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  for (const std::string& line : capture.Lines()) fprintf(f, "%s\n", line.c_str());
  fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  std::string error;
  if (!ParseHostOptions(argc, argv, &options, &error)) {
    fprintf(stderr, "bdahost: %s\n%s\n", error.c_str(), kHostUsage);
    return 1;
  }
  DebugOutputCapture capture;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int exitCode = 0;
  {
    printf("host style=%s\n", HostStyleName(StyleOfThisProcess()));
    HostGraph graph;
    HostTuner tuner;
    if (!graph.Build(options.graph, &error) || !tuner.Attach(graph.Tuner(), StyleOfThisProcess())) {
      if (error.empty()) error = "the tuner's control nodes cannot be reached";
      fprintf(stderr, "bdahost: %s\n", error.c_str());
      exitCode = 1;
    } else {
      for (const HostCommand& command : options.commands) {
        fflush(stdout);
        if (!RunCommand(command, graph, tuner)) {
          fprintf(stderr, "bdahost: %s failed\n", command.text.c_str());
          exitCode = 1;
          break;
        }
      }
      if (CTsFileSink* sink = graph.Sink()) {
        graph.Control()->Stop();
        printf("sink bytes=%llu samples=%llu empty=%llu times=%s\n", static_cast<unsigned long long>(sink->Bytes()),
               static_cast<unsigned long long>(sink->Samples()),
               static_cast<unsigned long long>(sink->EmptySamples()),
               sink->TimesIncrease() ? "increasing" : "disordered");
        if (sink->WriteFailed()) {
          fprintf(stderr, "bdahost: writing the output file failed\n");
          exitCode = 1;
        }
      }
    }
  }
  CoUninitialize();
  if (!options.logPath.empty()) WriteLog(options.logPath, capture);
  fflush(stdout);
  return exitCode;
}
