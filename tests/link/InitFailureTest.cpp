// OvnDemodInit without a service: a failed initialisation leaves nothing running, and a second one
// leaves the first alone.
#include "ControlFixture.h"

#include <tlhelp32.h>
#include "OvnDemodEntry.h"
#include "OvnLog.h"

namespace {

int ThreadsOfThisProcess() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 e = {};
  e.dwSize = sizeof e;
  int n = 0;
  for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
    if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
  CloseHandle(snap);
  return n;
}

}  // namespace

TEST_F(ControlTest, AFailedInitialisationLeavesNoThreadAndNoLogWriterBehind) {
  script.chanDecStartResult = 0;  // the Demod Process thread cannot start, so the control layer fails
  int before = ThreadsOfThisProcess();
  int context = 0;
  EXPECT_EQ(OvnDemodInit(&context), nullptr);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
  EXPECT_EQ(LogInit("probe", 0, 0, 0, nullptr, 0, 0), 1);  // 1: there was no logging context left
  LogShutdown();

  script.chanDecStartResult = 1;
  DemodInterface* b = OvnDemodInit(&context);
  ASSERT_NE(b, nullptr);
  OvnDemodUninit();
}

TEST_F(ControlTest, ASecondInitialisationIsRefusedAndLeavesTheFirstRunning) {
  int context = 0;
  DemodInterface* first = OvnDemodInit(&context);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OvnDemodInit(&context), nullptr);
  EXPECT_EQ(LogInit("probe", 0, 0, 0, nullptr, 0, 0), 0);  // the first one's logging is still there
  ASSERT_NE(first->OvnDemodGetInfo, nullptr);
  DemodChannelParams ch = {};
  first->OvnDemodGetInfo(OVN_INFO_CHANNEL, &ch);
  EXPECT_EQ(ch.bandwidthMHz, 8);
  OvnDemodUninit();
  EXPECT_EQ(first->OvnDemodGetInfo, nullptr);
}
