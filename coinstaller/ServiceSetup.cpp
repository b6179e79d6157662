/*
 * Composes the quoted path of the service program under the Windows directory with its option,
 * starts it and waits for a limited time. InvokeServiceSetup builds the command and the folder and
 * passes both to LaunchCommand, whose result it returns. Success means only that the process
 * ended; its exit code is not read.
 */
#include "ServiceSetup.h"

#include <stdio.h>

#include "CoInstLog.h"

namespace {

const int kPathChars = 260;
const char kServiceFolder[] = "\\system32\\brackwell\\bwxQ5dvb\\DVBT";
const char kServiceProgram[] = "Kestrelsvc.exe";

// snprintf that refuses to cut: false when the text does not fit.
template <typename... Args>
bool Format(char* out, size_t size, const char* format, Args... args) {
  int n = snprintf(out, size, format, args...);
  return n >= 0 && (size_t)n < size;
}

}  // namespace

int InvokeServiceSetup(bool install) {
  char windows[kPathChars], folder[kPathChars], command[kPathChars];
  // When the buffer is too small the call returns the size it needs, so n of 260 or more means no
  // path was written, like 0.
  UINT n = GetSystemWindowsDirectoryA(windows, sizeof windows);
  if (n == 0 || n >= sizeof windows || !Format(folder, sizeof folder, "%s%s", windows, kServiceFolder) ||
      !Format(command, sizeof command, "\"%s\\%s\" %s", folder, kServiceProgram,
              install ? "-install" : "-uninstall")) {
    CoInstLog("the service program's path does not fit, not run\n");
    return 0;
  }
  return LaunchCommand(command, folder, SERVICE_SETUP_TIMEOUT_MS);
}

int LaunchCommand(const char* commandLine, const char* workingDirectory, DWORD timeoutMs) {
  // CreateProcessA takes a writable buffer, hence the copy of the const text.
  char command[kPathChars];
  if (!Format(command, sizeof command, "%s", commandLine)) {
    CoInstLog("the command line does not fit, not run\n");
    return 0;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, NORMAL_PRIORITY_CLASS, NULL, workingDirectory, &startup,
                      &process)) {
    char line[512];
    snprintf(line, sizeof line, "CreateProcess(%s) Failed\n", commandLine);
    OutputDebugStringA("bwxQ5CoInst: ");
    OutputDebugStringA(line);
    return 0;
  }
  DWORD start = GetTickCount();
  DWORD r;
  // The unsigned difference stays right when the tick count wraps to 0. The program is not ended
  // on a timeout.
  while ((r = WaitForSingleObject(process.hProcess, 100)) == WAIT_TIMEOUT && GetTickCount() - start < timeoutMs) {
  }
  if (r == WAIT_TIMEOUT)
    CoInstLogf("%s did not end within %lu ms, not waiting for it any longer\n", commandLine, (unsigned long)timeoutMs);
  else if (r != WAIT_OBJECT_0)
    CoInstLogf("waiting for %s failed, error %lu\n", commandLine, GetLastError());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return r == WAIT_OBJECT_0 ? 1 : 0;
}
