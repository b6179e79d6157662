// The ovnrx command line and output, as the checks outside the unit tests use them, and the receiver
// end to end on the main job's broadcast.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct RunResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
};

// Runs a program of the test's folder and collects its standard output.
RunResult Tool(const std::string& cmdline) {
  RunResult r;
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return r;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string cmd = cmdline;
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (ok) {
    char buf[4096];
    DWORD n;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n) r.out.append(buf, n);
    WaitForSingleObject(pi.hProcess, 150000);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(readEnd);
  return r;
}

// ovnrx with the given arguments on the simulated tuner's scene.
RunResult Ovnrx(const std::string& args) {
  SetEnvironmentVariableA("OVN_TUNER_SCENE", OVN_TEST_SCENE);
  return Tool("ovnrx.exe " + args);
}

}  // namespace

// The main job's broadcast (made as fast as it is read): the lock is reported first, the signal
// information once a second, and every packet of the "Test One" stream arrives in order.
TEST(Ovnrx, ReceivesTheMainJobsBroadcastPacketForPacket) {
  char path[MAX_PATH];
  GetTempPathA(sizeof path, path);
  std::string ts = std::string(path) + "ovnrx_test_" + std::to_string(GetCurrentProcessId()) + ".ts";
  // Until 40,000 packets have arrived (2.5 s of signal), however long a busy machine takes.
  RunResult r = Ovnrx("--freq 506 --bw 8 --seconds 120 --packets 40000 --out " + ts);
  EXPECT_EQ(r.exitCode, 0u) << r.out;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> statuses;
  int info = 0, quality = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("info strength=", 0) == 0) {
      int s, q;
      float ber;
      EXPECT_EQ(sscanf(line.c_str(), "info strength=%d quality=%d ber=%f", &s, &q, &ber), 3) << line;
      EXPECT_GE(s, 0);
      EXPECT_LE(s, 100);
      if (q > quality) quality = q;
      ++info;
    } else {
      statuses.push_back(line);
    }
  }
  EXPECT_GE(info, 1);
  EXPECT_GT(quality, 50);
  ASSERT_EQ(statuses.size(), 1u) << r.out;
  EXPECT_EQ(statuses[0], "SIGNAL_ACQUIRED 506.000");
  RunResult cmp = Tool("tscmp.exe --loop " + std::string(OVN_TEST_SOURCE) + " " + ts);
  EXPECT_EQ(cmp.exitCode, 0u) << cmp.out;
  size_t matched = 0, total = 0, runs = 0, flagged = 0, unmatched = 0;
  ASSERT_EQ(sscanf(cmp.out.c_str(), "matched %zu of %zu received in %zu runs (%zu flagged, %zu unmatched)", &matched,
                   &total, &runs, &flagged, &unmatched),
            5)
      << cmp.out;
  EXPECT_EQ(matched, total);
  EXPECT_EQ(flagged, 0u);
  EXPECT_GE(total, 40000u);
  DeleteFileA(ts.c_str());
}

TEST(Ovnrx, HostErrorsExitWithOne) {
  EXPECT_EQ(Ovnrx("--seconds 1").exitCode, 1u);
  EXPECT_EQ(Ovnrx("--freq 506 --seconds 1 --lib Z:/nonexistent/Kestreldem.dll").exitCode, 1u);
  EXPECT_EQ(Ovnrx("--freq 506 --seconds 1 --out Z:/nonexistent/dir/x.ts").exitCode, 1u);
}
