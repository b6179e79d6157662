// Suspend and resume of the computer while the receiver runs: the demodulator library as a
// television application loads it, against the simulated broadcast of the "Test One" service, sent
// the power broadcasts as the system sends them to its hidden window. Its log reaches the test
// through the debugger output; the packets before the suspend and after the resume are compared
// with the source by tscmp.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DebugCapture.h"
#include "DemodLibrary.h"
#include "OvnDemodInterface.h"
#include "OvnUtil.h"
#include "TestFiles.h"
#include "tool_runner.h"
#include "WindowPicture.h"

namespace {

const size_t kPacket = 188;

std::mutex g_lock;
std::vector<uint32_t> g_statuses;
std::vector<char> g_stream;

void OnStatus(uint32_t status, float*, void*) {
  std::lock_guard<std::mutex> g(g_lock);
  g_statuses.push_back(status);
}
void OnData(const char* data, size_t length, size_t, void*, uint32_t) {
  std::lock_guard<std::mutex> g(g_lock);
  g_stream.insert(g_stream.end(), data, data + length);
}

size_t StatusCount() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_statuses.size();
}
size_t StreamBytes() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_stream.size();
}

// tscmp's verdict on a stretch of the received stream against the looped source: every packet in
// order within its runs.
void ExpectInOrder(size_t from, size_t to, const char* name) {
  SCOPED_TRACE(name);
  std::string file = TempPath(name);
  {
    std::lock_guard<std::mutex> g(g_lock);
    WriteFileBytes(file, g_stream.data() + from, to - from);
  }
  ToolResult r = RunTool("tscmp.exe --loop " OVN_SHARED_DIR "/media/test_one_24128k.ts " + file);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("matched"), std::string::npos) << r.out;
  DeleteFileA(file.c_str());
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// The library's INI file (where it looks for it) with its log on the debugger output, put back
// as it was afterwards.
class DebuggerLogIni {
 public:
  explicit DebuggerLogIni(HMODULE library) {
    OvnSetResourceModule(library);
    char path[MAX_PATH];
    OvnGetIniFilePath(DEMOD_STANDARD_DVBT, path, sizeof path, IDS_INSTALL_REG_KEY);
    path_ = path;
    existed_ = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    saved_ = ReadText(path_);
    CreateFolders(path_.substr(0, path_.find_last_of('\\')));
    WritePrivateProfileStringA("Log", "Debugger", "1", path);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);
  }
  ~DebuggerLogIni() {
    if (!existed_) {
      DeleteFileA(path_.c_str());
    } else if (FILE* f = fopen(path_.c_str(), "wb")) {
      fwrite(saved_.data(), 1, saved_.size(), f);
      fclose(f);
    }
  }

 private:
  std::string path_, saved_;
  bool existed_;
};

// The lines of the log that hold the piece, for a failure's message.
std::string LinesWith(const std::string& log, const std::string& piece) {
  std::string found;
  for (size_t p = 0, e; (e = log.find('\n', p)) != std::string::npos; p = e + 1)
    if (log.substr(p, e - p).find(piece) != std::string::npos) found += log.substr(p, e + 1 - p);
  return found;
}

}  // namespace

TEST(PowerEndToEnd, SuspendStopsTheTunerAndResumeBringsTheReceptionBack) {
  DebugCapture debug;
  DemodLibrary library("broadcast.ini");
  ASSERT_NE(library.Module(), nullptr);
  DebuggerLogIni ini(library.Module());
  ASSERT_NE(library.Init(OnStatus, OnData), nullptr);
  library.Tune(506.0f);

  const std::string acquired = "CTRL: ControlRun(): acquisition -> run";
  ASSERT_TRUE(debug.WaitFor(acquired, 30000)) << "the receiver never acquired the channel";
  const size_t kEnough = 500 * kPacket;
  ASSERT_TRUE(WaitFor([&] { return StreamBytes() >= kEnough; }, 30000)) << "no packets before the suspend";
  HWND power = FindOwnWindow("Corvane Power Status Monitor Window Class", 5000);
  ASSERT_NE(power, nullptr) << LinesWith(debug.Text(), "ower Status") << LinesWith(debug.Text(), "owerStatus");

  // Suspend: the broadcast returns at once; the Demod Process thread suspends the tuner.
  DWORD_PTR result;
  DWORD t0 = GetTickCount();
  ASSERT_NE(SendMessageTimeoutA(power, WM_POWERBROADCAST, PBT_APMSUSPEND, 0, SMTO_NORMAL, 5000, &result), 0);
  EXPECT_LT(GetTickCount() - t0, 1000u);
  ASSERT_TRUE(debug.WaitFor("ovn_sta_7100_Suspend(0)", 5000));
  ASSERT_TRUE(debug.WaitFor("-> suspended", 5000));
  // While suspended nothing is received or reported.
  Sleep(200);
  size_t statuses = StatusCount();
  size_t quiet = debug.Text().size();
  size_t before = StreamBytes();
  Sleep(500);
  EXPECT_EQ(StatusCount(), statuses);
  EXPECT_EQ(StreamBytes(), before);
  EXPECT_EQ(debug.Text().find(acquired, quiet), std::string::npos);

  // The automatic resume, as after a wake timer: tuner resumed and restarted, the channel acquired
  // again from the samples of the stream that has come back.
  ASSERT_NE(SendMessageTimeoutA(power, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0, SMTO_NORMAL, 5000, &result), 0);
  ASSERT_TRUE(debug.WaitFor("CTRL: OsResuming(): suspended -> acquisition", 5000));
  std::string log = debug.Text();
  size_t resumed = log.find("CTRL: OsResuming(): suspended -> acquisition");
  ASSERT_TRUE(WaitFor([&] { return debug.Text().find(acquired, resumed) != std::string::npos; }, 30000));
  log = debug.Text();
  size_t resume = log.find("ovn_sta_7100_Resume(0)", resumed);
  size_t start = log.find("ovn_sta_7100_StartRx()", resume);
  EXPECT_NE(resume, std::string::npos);
  EXPECT_NE(start, std::string::npos);
  EXPECT_LT(start, log.find(acquired, resumed));
  EXPECT_EQ(log.find("assuming detach occurred during suspend"), std::string::npos);
  // The reception that came back reports again (with its first packets) and delivers the service
  // in order again.
  EXPECT_TRUE(WaitFor([&] { return StatusCount() > statuses; }, 30000));
  ASSERT_TRUE(WaitFor([&] { return StreamBytes() >= before + kEnough; }, 30000)) << "no packets after the resume";
  size_t after = StreamBytes();
  ExpectInOrder(0, before, "power_before_suspend.ts");
  ExpectInOrder(before, after, "power_after_resume.ts");
}
