// Stands in for the service program under test: appends one line to probe_calls.txt beside itself,
// "<command line>|<working directory>|inherited=<0 or 1>", where inherited tells whether the handle
// named by PROBE_HANDLE (hex) reached it. With PROBE_HOLD it then waits up to 10 s for that named
// event, so that a caller's time limit can be seen.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main() {
  char path[MAX_PATH], cwd[MAX_PATH], value[64];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  while (n > 0 && path[n - 1] != '\\') --n;
  snprintf(path + n, sizeof path - n, "probe_calls.txt");
  GetCurrentDirectoryA(sizeof cwd, cwd);
  int inherited = 0;
  if (GetEnvironmentVariableA("PROBE_HANDLE", value, sizeof value)) {
    DWORD flags;
    inherited = GetHandleInformation((HANDLE)(ULONG_PTR)strtoull(value, NULL, 16), &flags) ? 1 : 0;
  }
  FILE* f = fopen(path, "ab");
  if (!f) return 1;
  fprintf(f, "%s|%s|inherited=%d\n", GetCommandLineA(), cwd, inherited);
  fclose(f);
  if (GetEnvironmentVariableA("PROBE_HOLD", value, sizeof value)) {
    HANDLE hold = OpenEventA(SYNCHRONIZE, FALSE, value);
    if (hold) WaitForSingleObject(hold, 10000);
  }
  return 0;
}
