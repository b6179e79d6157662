// A server process that reports itself started and then ignores every halt, as a hung one would.
#include <windows.h>

#include "ServiceLink.h"
#include "ServiceLinkAccess.h"

int main() {
  CreateNameObjectStrings();
  HANDLE started = LinkOpenEvent(g_serviceNames.processStarted);
  if (!started) return 2;
  SetEvent(started);
  Sleep(120000);
  return 0;
}
