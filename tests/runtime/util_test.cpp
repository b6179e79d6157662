// Standard names, string resources, install paths, and the handle, thread, mapping and memory helpers.
#include "OvnLog.h"
#include "OvnThreadInfo.h"
#include "OvnUtil.h"
#include "runtime_test_ids.h"
#include "test_files.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// Logs into one file of a scratch folder so that the helpers' error lines can be read back.
class UtilTest : public ::testing::Test {
 protected:
  // Every test starts with no resource module set, so a test that reads string resources has to
  // set one itself. A failed LogInit stops here and the test body is skipped.
  void SetUp() override {
    dir_ = MakeScratchDir("util");
    // The base path carries no extension; Logged() reads the same path with ".txt" added.
    std::string base = dir_ + "\\log";
    const char* paths[1] = {base.c_str()};
    ASSERT_EQ(LogInit("test", 0, 0, 1, paths, 1, 0), 1);
    OvnSetResourceModule(nullptr);
  }
  void TearDown() override {
    OvnSetResourceModule(nullptr);
    LogShutdown();
  }
  // Flushes first, so that lines still held in memory reach the file. The whole file is read on
  // each call, so a later call also returns the lines found by earlier ones.
  std::string Logged() {
    LogFlush();
    return ReadFileText(dir_ + "\\log.txt");
  }
  // Writes under HKEY_LOCAL_MACHINE, which normally needs elevated rights. The key stays behind
  // after the run, and ASSERT_EQ leaves just this helper, not the calling test.
  void SetInstallDir(const char* key, const char* value) {
    HKEY handle;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The stored size counts the terminating zero: "D:\TV" has 5 characters and takes 6 bytes. A
    // null value deletes the entry, so that one left by an earlier run cannot satisfy the fallback
    // test.
    if (value)
      RegSetValueExA(handle, "Install_Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), (DWORD)strlen(value) + 1);
    else
      RegDeleteValueA(handle, "Install_Dir");
    RegCloseKey(handle);
  }
  std::string dir_;
};

// Ends by itself with code 0 once the event is set, which tells it apart from a terminated thread.
DWORD WINAPI WaitForEvent(void* event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

// Ignores any exit event, so the thread has to be ended from outside.
DWORD WINAPI SleepForever(void*) {
  Sleep(INFINITE);
  return 0;
}
}  // namespace

TEST_F(UtilTest, StandardNames) {
  const char* names[] = {"ISDBT_1seg", "CMMB", "DVBT", "ISDBT", "DVBH", "FM", "DAB"};
  char buffer[32];
  // The array follows the numeric order of the standards, 0 to 6, which makes 7 the first unknown
  // value.
  for (DemodStandard s = 0; s <= DEMOD_STANDARD_DAB; s++) {
    EXPECT_EQ(OvnGetStandardName(s, buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, names[s]);
  }
  // A size of 3 leaves room for two characters and the terminator, so "DVBT" becomes "DV".
  // Truncation still counts as success.
  EXPECT_EQ(OvnGetStandardName(DEMOD_STANDARD_DVBT, buffer, 3), 1);
  EXPECT_STREQ(buffer, "DV");
  EXPECT_EQ(OvnGetStandardName(7, buffer, sizeof(buffer)), 0);
  EXPECT_EQ(OvnGetStandardName(2, nullptr, 8), 0);
  std::string log = Logged();
  EXPECT_NE(log.find("): unknown demod standard: 7"), std::string::npos);
  EXPECT_NE(log.find("): invalid parameter, Buffer = 0x"), std::string::npos);
}

TEST_F(UtilTest, StringResourcesFallBackToTheDefault) {
  char buffer[64];
  // No module is set yet: with a default the call succeeds and copies it, without one it returns
  // 0.
  EXPECT_EQ(OvnLoadString(IDS_TEST_GREETING, buffer, sizeof(buffer), "fallback"), 1);
  EXPECT_STREQ(buffer, "fallback");
  EXPECT_EQ(OvnLoadString(IDS_TEST_GREETING, buffer, sizeof(buffer), nullptr), 0);
  EXPECT_EQ(OvnLoadString(IDS_TEST_GREETING, nullptr, 10, "x"), 0);
  OvnSetResourceModule(GetModuleHandleA(nullptr));
  EXPECT_EQ(OvnGetResourceModule(), GetModuleHandleA(nullptr));
  EXPECT_EQ(OvnLoadString(IDS_TEST_GREETING, buffer, sizeof(buffer), "fallback"), 1);
  EXPECT_STREQ(buffer, "hello from the resource");
  // Size 6 holds five characters and the terminator, so the default is cut to "a lon", and the log
  // line quotes the cut text.
  EXPECT_EQ(OvnLoadString(IDS_TEST_MISSING, buffer, 6, "a long default"), 1);
  EXPECT_STREQ(buffer, "a lon");
  std::string log = Logged();
  EXPECT_NE(log.find("): invalid resource module handle"), std::string::npos);
  EXPECT_NE(log.find("loaded string resource 203: 'hello from the resource'"), std::string::npos);
  EXPECT_NE(log.find("): failed to load string resource 299 from module"), std::string::npos);
  EXPECT_NE(log.find("failed to load string resource 299, using default: 'a lon'"), std::string::npos);
}

TEST_F(UtilTest, InstallDirFromTheRegistryAndItsDerivedPaths) {
  OvnSetResourceModule(GetModuleHandleA(nullptr));
  // The helpers get a resource id instead of a key name, so the string behind that id must name
  // this same key.
  SetInstallDir("SOFTWARE\\OvnRuntimeTest\\WithDir", "D:\\TV");
  char path[OVN_PATH_CHARS];
  // The result is the length without the terminator, 5 for "D:\TV".
  EXPECT_EQ(OvnGetInstallDir(path, sizeof(path), IDS_TEST_KEY_WITH_DIR), 5);
  EXPECT_STREQ(path, "D:\\TV");
  OvnGetDemodInstallDir(DEMOD_STANDARD_DVBT, path, sizeof(path), IDS_TEST_KEY_WITH_DIR);
  EXPECT_STREQ(path, "D:\\TV\\DVBT");
  OvnGetIniFilePath(DEMOD_STANDARD_DVBT, path, sizeof(path), IDS_TEST_KEY_WITH_DIR);
  EXPECT_STREQ(path, "D:\\TV\\DVBT\\CorvaneLumavue.ini");
  // Standard 9 has no name to append, so the path stops after the separator and the failure is
  // logged.
  OvnGetDemodInstallDir(9, path, sizeof(path), IDS_TEST_KEY_WITH_DIR);
  EXPECT_STREQ(path, "D:\\TV\\");
  EXPECT_NE(Logged().find("failed to get demod installation subdirectory for standard 9"), std::string::npos);
  EXPECT_EQ(OvnGetInstallDir(nullptr, 10, IDS_TEST_KEY_WITH_DIR), 0);
}

TEST_F(UtilTest, InstallDirFallsBackToProgramFiles) {
  OvnSetResourceModule(GetModuleHandleA(nullptr));
  SetInstallDir("SOFTWARE\\OvnRuntimeTest\\WithoutDir", nullptr);
  char path[OVN_PATH_CHARS];
  char saved[OVN_PATH_CHARS] = "";
  // The variable belongs to the whole process, so its value is kept and put back at the end. The
  // checks in between are EXPECTs, which let a mismatch still reach the restore.
  GetEnvironmentVariableA("ProgramFiles", saved, sizeof(saved));
  SetEnvironmentVariableA("ProgramFiles", "E:\\Apps");
  OvnGetInstallDir(path, sizeof(path), IDS_TEST_KEY_WITHOUT_DIR);
  EXPECT_STREQ(path, "E:\\Apps\\CorvaneLumavue");
  // With the variable removed as well, the helper is down to its fixed folder on drive C.
  SetEnvironmentVariableA("ProgramFiles", nullptr);
  OvnGetInstallDir(path, sizeof(path), IDS_TEST_KEY_WITHOUT_DIR);
  EXPECT_STREQ(path, "C:\\Program Files\\CorvaneLumavue");
  SetEnvironmentVariableA("ProgramFiles", saved);
}

TEST_F(UtilTest, ReleaseHelpersClearTheVariableAndIgnoreNull) {
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // The null entry sits in the middle to show that it is skipped and that b after it is still
  // closed.
  HANDLE* list[3] = {&a, nullptr, &b};
  OvnCloseHandles(list, 3);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  OvnCloseHandle(&a);
  OvnCloseHandle(nullptr);
  OvnCloseHandles(nullptr, 2);
  // Closing this made-up value fails, yet the variable must still be cleared and the error logged.
  HANDLE bogus = reinterpret_cast<HANDLE>(0x7777770);
  OvnCloseHandle(&bogus);
  EXPECT_EQ(bogus, nullptr);
  EXPECT_NE(Logged().find("): failed to close handle: 0x7777770, error = "), std::string::npos);

  // A recognisable non-null value shows that a refused zero-size request leaves the caller's
  // pointer untouched.
  void* p = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(OvnAlloc(&p, 0), 0);
  EXPECT_EQ(p, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(OvnAlloc(nullptr, 16), 0);
  p = nullptr;
  EXPECT_EQ(OvnAlloc(&p, 100), 1);
  EXPECT_NE(p, nullptr);
  OvnFree(&p);
  EXPECT_EQ(p, nullptr);
  OvnFree(&p);
  OvnFree(nullptr);
  std::string log = Logged();
  EXPECT_NE(log.find("): attempt to allocate zero sized memory"), std::string::npos);
  EXPECT_NE(log.find("): cannot allocate memory because pointer to pointer is NULL"), std::string::npos);
}

TEST_F(UtilTest, FileMapIsSharedUnderItsNameAndUnmapClearsTheView) {
  // The process id keeps test runs going on at the same time from sharing one mapping.
  std::string name = "Local\\OvnRuntimeTestMap" + std::to_string(GetCurrentProcessId());
  HANDLE mapping = nullptr;
  void* view = OvnCreateFileMap(name.c_str(), &mapping, 520);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(mapping, nullptr);
  // Offset 519 is the last of the 520 bytes. Reading it through a second view opened by name
  // proves both the sharing and the full size.
  static_cast<char*>(view)[519] = 42;
  HANDLE other = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(other, nullptr);
  char* second = static_cast<char*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 520));
  EXPECT_EQ(second[519], 42);
  UnmapViewOfFile(second);
  CloseHandle(other);
  // The view and the mapping handle are released separately; unmapping again with a null view must
  // do nothing.
  OvnUnmapFileMap(&view);
  EXPECT_EQ(view, nullptr);
  OvnUnmapFileMap(&view);
  OvnCloseHandle(&mapping);
  EXPECT_NE(Logged().find("OvnCreateFileMap() Completed " + name + ", base = 0x"), std::string::npos);
  // A mapping without a file behind it cannot have size zero, so creation fails and the handle,
  // cleared above, stays null.
  EXPECT_EQ(OvnCreateFileMap(name.c_str(), &mapping, 0), nullptr);
  EXPECT_EQ(mapping, nullptr);
  EXPECT_NE(Logged().find("Could not create file mapping object ("), std::string::npos);
}

TEST_F(UtilTest, WaitThreadExitSignalsWaitsAndTerminatesStragglers) {
  EXPECT_EQ(OvnWaitThreadExit(nullptr, nullptr, 10), 0);
  // Manual reset keeps the event set after the first thread has seen it.
  HANDLE exitEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE polite = CreateThread(nullptr, 0, WaitForEvent, exitEvent, 0, nullptr);
  EXPECT_EQ(OvnWaitThreadExit(polite, exitEvent, 5000), 1);
  // 99 is neither the normal code 0 nor the termination code 1, so a failed query would show.
  DWORD code = 99;
  GetExitCodeThread(polite, &code);
  EXPECT_EQ(code, 0u);
  OvnCloseHandle(&polite);
  HANDLE stuck = CreateThread(nullptr, 0, SleepForever, nullptr, 0, nullptr);
  DWORD id = GetThreadId(stuck);
  EXPECT_EQ(OvnWaitThreadExit(stuck, exitEvent, 50), 0);
  // Termination is asynchronous: without this wait the exit code could still read as STILL_ACTIVE.
  WaitForSingleObject(stuck, 5000);
  GetExitCodeThread(stuck, &code);
  EXPECT_EQ(code, 1u);
  OvnCloseHandle(&stuck);
  OvnCloseHandle(&exitEvent);
  EXPECT_NE(Logged().find("forcibly terminating thread " + std::to_string(id)), std::string::npos);
}

TEST_F(UtilTest, ThreadIdentityLineNamesTheThreadAndItsAffinity) {
  OvnLogThreadIdentity("DemodProcessThread", "original");
  DWORD_PTR processMask = 0, systemMask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
  // The expected text stops before the thread's own mask, whose value is not compared. Masks are
  // cut to 32 bits to fit the %x format.
  char head[128];
  snprintf(head, sizeof(head), "PID %d, TID %d, Priority(class: 0x%x, thr: %d), Affinity (proc: 0x%x sys: 0x%x thr: 0x",
           (int)GetCurrentProcessId(), (int)GetCurrentThreadId(), (unsigned)GetPriorityClass(GetCurrentProcess()),
           GetThreadPriority(GetCurrentThread()), (unsigned)processMask, (unsigned)systemMask);
  std::string log = Logged();
  // The later searches start from this position, so they cannot match text logged before the
  // identity line.
  size_t at = log.find(head);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(") ideal cpu: ", at), std::string::npos);
  EXPECT_NE(log.find(": DemodProcessThread(): original\r\n", at), std::string::npos);
}
