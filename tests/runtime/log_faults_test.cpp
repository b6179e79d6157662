// The logger under stress: a stalled writer, a full queue, many queued path commands, an abandoned
// queue lock, ring files across renumbering and renaming, and a late command at shut-down.
#include "OvnLogContext.h"
#include "test_files.h"
#include <gtest/gtest.h>
#include <string>

namespace {
class LogFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("logfault");
    base_ = dir_ + "\\x";
    const char* paths[1] = {base_.c_str()};
    ASSERT_EQ(LogInit("Ovn DVBT Demod", 0, 0, 1, paths, 1, 1), 1);
  }
  void TearDown() override { LogShutdown(); }

  // The writer applies commands under the global log mutex: holding it stalls the writer at the
  // first command it reaches.
  void StallWriterAtNextCommand() {
    ASSERT_TRUE(LogTakeGlobalMutex());
    LogSetFileWrap(0, 0);
  }
  void ReleaseWriter() { LogReleaseGlobalMutex(); }

  std::string dir_;
  std::string base_;
};

DWORD WINAPI SetConsoleThread(void*) {
  LogSetConsole(0);
  return 0;
}

DWORD WINAPI LogFromOtherThread(void*) {
  return LogInfo("from another thread") > 0 ? 0 : 1;
}

// Logs 500 numbered lines; returns how many were accepted.
DWORD WINAPI LogNumberedLines(void* parameter) {
  const int producer = (int)(intptr_t)parameter;
  DWORD accepted = 0;
  for (int i = 0; i < 500; i++)
    if (LogInfo("producer %d line %d", producer, i) > 0) accepted++;
  return accepted;
}

DWORD WINAPI TakeQueueLockAndEnd(void*) {
  LogLockQueue(g_logContext);
  return 0;  // ends holding the lock: it is abandoned
}
}  // namespace

TEST_F(LogFaultTest, FullQueueDropsLinesAndMakesCommandsWait) {
  StallWriterAtNextCommand();
  int queued = 0;
  while (LogInfo("filler %d", queued) > 0) queued++;
  EXPECT_EQ(queued, OVN_LOG_QUEUE_SIZE - 2);  // one slot holds the stalled command, one stays free
  EXPECT_EQ(LogInfo("dropped"), -1);
  HANDLE sender = CreateThread(nullptr, 0, SetConsoleThread, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(sender, 200), (DWORD)WAIT_TIMEOUT);
  ReleaseWriter();
  EXPECT_EQ(WaitForSingleObject(sender, 10000), WAIT_OBJECT_0);
  CloseHandle(sender);
  LogFlush();
  std::string text = ReadFileText(base_ + "_000.txt");
  EXPECT_NE(text.find("filler 8189\r\n"), std::string::npos);
  EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST_F(LogFaultTest, ConcurrentProducersLoseNothingTheyWereToldWasQueued) {
  const int kProducers = 4;
  HANDLE threads[kProducers];
  for (int p = 0; p < kProducers; p++)
    threads[p] = CreateThread(nullptr, 0, LogNumberedLines, (void*)(intptr_t)p, 0, nullptr);
  WaitForMultipleObjects(kProducers, threads, TRUE, INFINITE);
  DWORD accepted = 0;
  for (HANDLE t : threads) {
    DWORD count = 0;
    GetExitCodeThread(t, &count);
    accepted += count;
    CloseHandle(t);
  }
  LogFlush();
  std::string text = ReadFileText(base_ + "_000.txt");
  int lines = 0, last[kProducers] = {-1, -1, -1, -1};
  for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    int producer = -1, line = -1;
    ASSERT_EQ(sscanf(text.c_str() + at, "producer %d line %d", &producer, &line), 2);
    ASSERT_GT(line, last[producer]);  // each producer's lines stay in order, none twice
    last[producer] = line;
    lines++;
  }
  EXPECT_EQ((DWORD)lines, accepted);
  EXPECT_GT(accepted, 0u);
}

TEST_F(LogFaultTest, EveryQueuedPathCommandKeepsItsOwnPath) {
  StallWriterAtNextCommand();
  const int kCommands = 19;  // well past the eight paths that could once wait at a time
  for (int i = 0; i < kCommands; i++) {
    LogSetFilePath(0, (dir_ + "\\named_" + std::to_string(i) + ".txt").c_str());
    LogInfo("line for %d", i);
  }
  ReleaseWriter();
  LogFlush();
  for (int i = 0; i < kCommands; i++)
    EXPECT_EQ(ReadFileText(dir_ + "\\named_" + std::to_string(i) + ".txt"), "line for " + std::to_string(i) + "\r\n");
}

TEST_F(LogFaultTest, AbandonedQueueLockStillCarriesLines) {
  HANDLE thread = CreateThread(nullptr, 0, TakeQueueLockAndEnd, nullptr, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_EQ(LogInfo("after abandon"), 13);
  // The lock must have been released again: other threads still get their lines through.
  HANDLE other = CreateThread(nullptr, 0, LogFromOtherThread, nullptr, 0, nullptr);
  WaitForSingleObject(other, INFINITE);
  DWORD code = 2;
  GetExitCodeThread(other, &code);
  CloseHandle(other);
  EXPECT_EQ(code, 0u);
  LogFlush();
  EXPECT_EQ(ReadFileText(base_ + "_000.txt"), "after abandon\r\nfrom another thread\r\n");
}

TEST_F(LogFaultTest, NewFileSetStartsAnOrdinaryFileAfterARing) {
  LogToFile(0, "0123456789");
  LogSetFileWrap(0, 30);
  LogNewFileSet("506MHz");
  for (int i = 0; i < 10; i++) LogToFile(0, "line %d", i);
  LogFlush();
  std::string text = ReadFileText(base_ + "_001_506MHz.txt");
  EXPECT_EQ(text.size(), 10u * 8u);
  EXPECT_EQ(text.substr(0, 8), "line 0\r\n");
}

TEST_F(LogFaultTest, RenamedFileStartsAnOrdinaryFileAfterARing) {
  LogToFile(0, "0123456789");
  LogSetFileWrap(0, 30);
  std::string renamed = dir_ + "\\renamed.txt";
  LogSetFilePath(0, renamed.c_str());
  for (int i = 0; i < 10; i++) LogToFile(0, "line %d", i);
  LogFlush();
  EXPECT_EQ(ReadFileText(renamed).size(), 10u * 8u);
}

static DWORD WINAPI FlushThread(void*) {
  LogFlush();
  return 0;
}

static DWORD WINAPI WaitEmptyThread(void*) {
  LogWaitEmpty();  // what the shut-down waits for
  return 0;
}

TEST_F(LogFaultTest, FlushAndShutdownWaitForTheRingToEmptyEvenWhenTheEmptyEventIsSetEarly) {
  for (LPTHREAD_START_ROUTINE waiter : {FlushThread, WaitEmptyThread}) {
    StallWriterAtNextCommand();
    LogToFile(0, "queued behind the stalled command");
    // The writer can set the event just as a producer queues a line into the ring it found empty.
    SetEvent(g_logContext->queueEmptyEvent);
    HANDLE thread = CreateThread(nullptr, 0, waiter, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 200), (DWORD)WAIT_TIMEOUT);
    ReleaseWriter();
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    CloseHandle(thread);
  }
  EXPECT_EQ(ReadFileText(base_ + "_000.txt"),
            "queued behind the stalled command\r\nqueued behind the stalled command\r\n");
}

// The writer looks at the ring by itself, also after a pause long enough for it to poll slowly: a line
// logged then reaches its file without a flush.
TEST_F(LogFaultTest, LineAfterAnIdlePauseReachesItsFileWithoutAFlush) {
  Sleep(300);
  EXPECT_EQ(LogToFile(0, "after a pause"), 13);
  std::string text;
  for (int waited = 0; waited < 5000 && (text = ReadFileText(base_ + "_000.txt")) != "after a pause\r\n"; waited += 10)
    Sleep(10);
  EXPECT_EQ(text, "after a pause\r\n");
}

static DWORD WINAPI ShutdownThread(void*) {
  return LogShutdown() == 1 ? 0 : 1;
}

// The shut-down holds the global log mutex while it waits for the writer; a command the writer reaches
// after the shut-down's wait for an empty ring must not leave the two waiting for each other.
TEST_F(LogFaultTest, ShutdownCompletesWhenTheWriterMeetsACommandAfterTheFinalWait) {
  ASSERT_TRUE(LogTakeGlobalMutex());
  HANDLE shutdown = CreateThread(nullptr, 0, ShutdownThread, nullptr, 0, nullptr);
  Sleep(200);  // the ring is empty: the shut-down is past its wait and queued for the global mutex
  LogToFile(0, "before the late command");
  LogSetFileWrap(0, 0);  // the writer queues for the global mutex behind the shut-down
  LogToFile(0, "after the late command");
  Sleep(200);
  ReleaseWriter();
  ASSERT_EQ(WaitForSingleObject(shutdown, 10000), WAIT_OBJECT_0);
  DWORD code = 2;
  GetExitCodeThread(shutdown, &code);
  CloseHandle(shutdown);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadFileText(base_ + "_000.txt"), "before the late command\r\nafter the late command\r\n");
}
