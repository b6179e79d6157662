/*
 * Gives each acquisition test a freshly initialised simulated tuner and a hand-built demodulator
 * handle, and lets it search the log text it caused. The log and the driver tap are set up once
 * per process, while SetUp notes the current log size so that LogLines can skip what earlier tests
 * wrote. A test calls UseScene before Tune, because the tuner reads the scene when it is opened,
 * and calls PrepareAttempt after Tune, whose channel, window and tuner state it builds on.
 */
#include "AcqFixture.h"

#include <math.h>
#include <stdio.h>

#include <fstream>
#include <sstream>

#include "DVBTAPI.h"
#include "DemodProcess.h"
#include "OvnLog.h"
#include "OvnSimd.h"
#include "acquisition/AcqAttempts.h"
#include "acquisition/AcqStart.h"
#include "frontend/Agc.h"

namespace acq_test {
namespace {

std::string TempPath(const std::string& name) {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  // GetTempPathA ends its result with a backslash, so the name is appended directly; the process
  // id keeps parallel runs apart.
  return std::string(tmp) + "acq_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

// The base name of the log file; the log writer adds ".txt".
const std::string& LogBase() {
  // Static, so the pointer handed to LogInit stays valid for the life of the process.
  static const std::string path = TempPath("log");
  return path;
}

const std::string& LogPath() {
  static const std::string path = LogBase() + ".txt";
  return path;
}

void StartLogging() {
  static bool started = false;
  if (started) return;
  started = true;
  const char* paths[1] = {LogBase().c_str()};
  LogInit("acq test", 0, 0, 1, paths, 1, 0);
  LogEnableFile(0, 1);
  ovn_sta_LoadSettings(GetModuleHandleA(nullptr), 101, 104);
  CheckCpuSimd();  // the kernel families, as the control layer's start-up picks them
  tap::Install("none.ini");
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps the string length equal to the file's byte count, which logStart_ relies on
  // as an offset.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string TsChannel(const char* mode, const char* guard, int bw, const std::string& extra, int levelDbm) {
  return "[Channel506]\nfreq_mhz = 506\nbandwidth_mhz = " + std::to_string(bw) +
         "\nlevel_dbm = " + std::to_string(levelDbm) + "\nsource = ts\nfile = " OVN_SHARED_DIR "/media/test_one_24128k.ts\nmode = " + mode +
         "\nconst = 16qam\nrate = 1/2\nguard = " + guard + "\n" + extra;
}

std::string FastScene(const std::string& body, const std::string& sceneKeys) {
  return "[Scene]\npacing = fast\n" + sceneKeys + "\n" + body;
}

void AcqDeviceTest::SetUp() {
  StartLogging();
  tap::Reset();
  // Flushed before measuring, or buffered lines of the previous test would land behind logStart_
  // and count as this test's.
  LogFlush();
  logStart_ = ReadAll(LogPath()).size();
  // g_StaState is global, so a link error left by an earlier test would otherwise carry over.
  g_StaState.nOvn7100CommStatus = 0;
}

void AcqDeviceTest::TearDown() {
  DemodDestruct(&h);
  ovn_sta_Exit();
  tap::Reset();
}

void AcqDeviceTest::UseScene(const std::string& text) {
  // The running number gives each scene of the process its own file.
  static int n = 0;
  const std::string path = TempPath("scene" + std::to_string(++n) + ".ini");
  std::ofstream(path, std::ios::binary) << text;
  SetEnvironmentVariableA("OVN_TUNER_SCENE", path.c_str());
}

void AcqDeviceTest::Tune(float freqMHz, int bwMHz) {
  // Any other width, such as 0, means unknown: the tuner starts at 8 MHz and bandwidthUnknown is
  // set.
  const bool known = bwMHz == 6 || bwMHz == 7 || bwMHz == 8;
  ASSERT_EQ(ovn_sta_Init((uint32_t)GetStaType(DEMOD_STANDARD_DVBT, known ? bwMHz : 8), freqMHz), 0u);
  h.pStaState = &g_StaState;
  h.xt = 1.9f;
  h.sinrScaleDefault = 1.0f;
  h.channel = DemodChannelParams{freqMHz, known ? bwMHz : 8, 0, 0, {0, 0, 0}};
  h.freqNominalMHz = freqMHz;
  h.bandwidthUnknown = known ? 0 : 1;
  h.Vsetp = 100.0f;
  // Hz divided by MHz is ppm: at 506 MHz, 400 kHz is 790.5 ppm, and the margin of 20 makes it
  // 810.5.
  h.ppmWindow = 400000.0f / freqMHz + 20.0f;
  h.dcCarrier8k = -17;
  h.dcCarrier2k = 0;
  atvStandardSet(&h, 0);
  h.gr0 = -1;
  AcqFillAttemptTable(&h);
  h.agcFailCount = h.narrowbandCount = 0;
  h.demodState = DEMOD_RESET_PENDING;
}

void AcqDeviceTest::PrepareAttempt(int N) {
  h.N = N;
  h.Fs = h.channel.bandwidthMHz * 8e6 / 7;
  const int dc = N == 8192 ? -17 : 0;
  AgcInit(&h.agc, DEMOD_STANDARD_DVBT, N, g_StaState.Rin, g_StaState.Gmax, h.Vsetp, dc, (float)h.Fs * 0.8321533f);
  for (int& o : h.spurOrder) o = -1;
  h.spurOrderPending = 0;
  AcqState& a = h.acq;
  a.N = N;
  a.fRFMHz = h.channel.freq;
  a.FsMHz = h.channel.bandwidthMHz * 8.0f / 7.0f;
  a.dcCarrier = dc;
  a.centrePpm = 0.0f;
  // The window in carriers, rounded up: 8192 * 810.5 * 506 / 9.142857 / 1e6 is 367.5, so 368. It
  // is set before acqConstruct, which builds the record's buffers for it.
  a.cfoRange = (int)ceil(N * h.ppmWindow * a.fRFMHz / a.FsMHz / 1e6);
  ASSERT_EQ(acqConstruct(&a), 0);
  acqAtvCarriers(&h);
}

std::vector<std::string> AcqDeviceTest::LogLines() {
  LogFlush();
  std::string text = ReadAll(LogPath());
  std::vector<std::string> lines;
  // substr throws when the offset lies past the end, so a log shorter than logStart_ is clamped
  // and yields no lines.
  std::istringstream in(text.substr(logStart_ < text.size() ? logStart_ : text.size()));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool AcqDeviceTest::Logged(const std::string& fragment) { return !LogLine(fragment).empty(); }

std::string AcqDeviceTest::LogLine(const std::string& fragment) {
  for (const std::string& l : LogLines())
    if (l.find(fragment) != std::string::npos) return l;
  return "";
}

}  // namespace acq_test
