// The ovnrx command line and output, as the checks outside the unit tests use them.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>

namespace {

struct RunResult {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out;
};

// Runs ovnrx from the test's folder with the given arguments and the simulated tuner's scene.
RunResult Ovnrx(const std::string& args) {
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
  SetEnvironmentVariableA("OVN_TUNER_SCENE", OVN_TEST_SCENE);
  std::string cmd = "ovnrx.exe " + args;
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (ok) {
    char buf[4096];
    DWORD n;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n) r.out.append(buf, n);
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(readEnd);
  return r;
}

}  // namespace

TEST(Ovnrx, TunesTheSimulatedBroadcastAndReportsNoPacketsYet) {
  char path[MAX_PATH];
  GetTempPathA(sizeof path, path);
  std::string ts = std::string(path) + "ovnrx_test_" + std::to_string(GetCurrentProcessId()) + ".ts";
  // Long enough for an acquisition and its report on a busy machine.
  RunResult r = Ovnrx("--freq 506 --bw 8 --seconds 3 --out " + ts);
  EXPECT_EQ(r.exitCode, 2u) << r.out;  // no packets: demodulation is not built yet
  std::istringstream lines(r.out);
  std::string line;
  int info = 0, notFound = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("info strength=", 0) == 0) {
      int s, q;
      float ber;
      EXPECT_EQ(sscanf(line.c_str(), "info strength=%d quality=%d ber=%f", &s, &q, &ber), 3) << line;
      ++info;
    } else if (line == "SIGNAL_NOT_FOUND") {
      ++notFound;
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  EXPECT_EQ(info, 3);
  EXPECT_GT(notFound, 0);
  EXPECT_NE(GetFileAttributesA(ts.c_str()), INVALID_FILE_ATTRIBUTES);  // created, empty
  DeleteFileA(ts.c_str());
}

TEST(Ovnrx, HostErrorsExitWithOne) {
  EXPECT_EQ(Ovnrx("--seconds 1").exitCode, 1u);
  EXPECT_EQ(Ovnrx("--freq 506 --seconds 1 --lib Z:/nonexistent/Kestreldem.dll").exitCode, 1u);
  EXPECT_EQ(Ovnrx("--freq 506 --seconds 1 --out Z:/nonexistent/dir/x.ts").exitCode, 1u);
}
