/*
 * Starts child processes for the tests and turns what they leave behind into lines that can be
 * searched. PrepareHost must have run for an executable name before RunHost uses it, because it
 * puts the copy in the host folder that RunHost launches. RunHost gathers stdout through a pipe
 * and the filter's log from a temporary file, both cut by SplitLines into a HostRun, whose
 * counters and Field then pick out single results.
 */
#include "HostRunner.h"

#include "TestGraph.h"

namespace {

const wchar_t kHostFolder[] = L"C:\\ovnhosts";

// Drops the line ends, both "\n" and "\r\n", and keeps blank lines in between: "a\r\n\nb" gives
// "a", "" and "b". A final line end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Cuts each wide character down to one char, so it suits plain ASCII paths only.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

}  // namespace

int HostRun::CountOut(const std::string& prefix) const {
  int n = 0;
  for (const std::string& l : out) n += l.compare(0, prefix.size(), prefix) == 0;
  return n;
}

int HostRun::CountLog(const std::string& line) const {
  int n = 0;
  for (const std::string& l : log) n += l == line;
  return n;
}

std::string HostRun::Out(const std::string& prefix) const {
  for (const std::string& l : out)
    if (l.compare(0, prefix.size(), prefix) == 0) return l;
  return std::string();
}

std::wstring TestProgramFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

// The leading space keeps "ms" from matching inside a longer name, so in "stop ms=12 x=3" the
// field ms is "12". It also means that a field at the very start of a line is not found.
std::string Field(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return std::string();
  at += name.size() + 2;
  // For the last field find returns npos, and npos minus at is still larger than what remains, so
  // substr stops at the end of the line.
  return line.substr(at, line.find(' ', at) - at);
}

void PrepareHost(const wchar_t* exeName, const wchar_t* windowsVersion) {
  // Fails harmlessly when the folder is already there, so the result is not looked at.
  CreateDirectoryW(kHostFolder, nullptr);
  std::wstring target = std::wstring(kHostFolder) + L"\\" + exeName;
  CopyFileW((TestProgramFolder() + L"bdahost.exe").c_str(), target.c_str(), FALSE);
  std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + exeName;
  HKEY handle;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) ==
      ERROR_SUCCESS) {
    // The size is in bytes and includes the terminating null, as REG_SZ data needs.
    RegSetValueExW(handle, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(windowsVersion),
                   static_cast<DWORD>((wcslen(windowsVersion) + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
  }
}

DWORD RunProgram(const std::wstring& commandLine, DWORD timeoutMs) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, so it gets a copy of its own.
  std::wstring cmd = commandLine;
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    TerminateProcess(pi.hProcess, 0xFFFFFFFF);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

// If the pipe can't be made or the host can't be started, the result keeps finished false and exit
// code 0xFFFFFFFF. The sink's file at outPath is left for the caller to delete, while the log file
// is read and removed here.
HostRun RunHost(const wchar_t* exeName, const std::string& arguments, DWORD timeoutMs) {
  HostRun run;
  run.outPath = TempFilePath(L"host_out");
  std::wstring logPath = TempFilePath(L"host_log");
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
  // The child needs just the write end; the read end stays private to this process.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string cmd = "\"" + Narrow(std::wstring(kHostFolder) + L"\\" + exeName) + "\" --out \"" + Narrow(run.outPath) +
                    "\" --log \"" + Narrow(logPath) + "\" " + arguments;
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  // The child has its own copy of this handle. Were this one left open, the pipe would never
  // report its end and the reader would go on waiting after the host had gone.
  CloseHandle(writeEnd);
  if (ok) {
    // Read on another thread, so that a host that hangs is still ended by the time limit.
    struct Reader {
      HANDLE pipe;
      std::string text;
      static DWORD WINAPI Run(void* self) {
        Reader* r = static_cast<Reader*>(self);
        char buf[4096];
        DWORD n;
        while (ReadFile(r->pipe, buf, sizeof buf, &n, nullptr) && n) r->text.append(buf, n);
        return 0;
      }
    } reader{readEnd, std::string()};
    HANDLE thread = CreateThread(nullptr, 0, Reader::Run, &reader, 0, nullptr);
    run.finished = WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0;
    if (!run.finished) TerminateProcess(pi.hProcess, 0xFFFFFFFF);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    // Once the host has ended, the reader drains what is left in the pipe and stops by itself, so
    // this wait comes before the text is used.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    run.out = SplitLines(reader.text);
  }
  CloseHandle(readEnd);
  run.log = SplitLines(ReadWholeFile(logPath));
  DeleteFileW(logPath.c_str());
  return run;
}
