// The queued logger: line format, suppression, numbered and renamed files, ring files, shut-down.
#include "OvnLog.h"
#include "test_files.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>

namespace {
// Each test calls Init itself because the number of files, the numbering and the prefix differ.
// The shut-down after each test matters: LogInit returns 0 while a context exists, so one left
// behind would make the next test's Init fail.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = MakeScratchDir("log"); }
  // Runs also after tests that have already shut down; LogShutdown then just returns 0.
  void TearDown() override { LogShutdown(); }

  // Two numbered files x and y in the scratch folder.
  void Init(int files, int numbered = 1, const char* prefix = "Ovn DVBT Demod") {
    base_[0] = dir_ + "\\x";
    base_[1] = dir_ + "\\y";
    const char* paths[2] = {base_[0].c_str(), base_[1].c_str()};
    ASSERT_EQ(LogInit(prefix, 0, 0, files, paths, 2, numbered), 1);
  }
  std::string File(const char* name) { return ReadFileText(dir_ + "\\" + name); }

  std::string dir_;
  std::string base_[2];
};
}  // namespace

// The 16 prefix characters and the 239 reported make 255. The file shows only 238 letters because
// the newline takes the last place of the cut text. A text that brings its own newline gets no
// second one.
TEST_F(LogTest, LongTextIsCutBehindThePrefixAndEndsInANewline) {
  Init(1, 1, "0123456789abcd");  // 14 characters: the prefix "0123456789abcd: " has 16
  std::string text(300, 'a');
  EXPECT_EQ(LogInfo("%s", text.c_str()), 239);
  LogInfo("ends in newline\n");
  LogInfo("%s", "");
  LogFlush();
  EXPECT_EQ(File("x_000.txt"), std::string(238, 'a') + "\r\nends in newline\r\n\r\n");
}

// The console switches travel through the queue like the lines, so "before" and "after" stay off
// the console although the writer may handle them later. The file-only line is missing from the
// console too.
TEST_F(LogTest, ConsoleGetsWholeLinesInQueueOrderAndTheHeader) {
  Init(1);
  StdoutCapture capture(dir_ + "\\stdout.txt");
  LogInfo("before");
  LogSetConsole(1);
  LogTrace("trace %d", 1);
  LogToFile(-1, "file only");
  LogPrintHeader();
  LogSetConsole(0);
  LogInfo("after");
  // The writer prints later than the calls return, so the flush has to come before Finish puts the
  // old standard output back.
  LogFlush();
  std::string out = capture.Finish();
  const std::string path0 = base_[0] + "_000.txt";
  const std::string path1 = base_[1] + "_000.txt";
  EXPECT_EQ(out, "Ovn DVBT Demod: trace 1\r\n"
                 "Ovn DVBT Demod: Log version: 0.8.0.5\r\n"
                 "Ovn DVBT Demod: Log output: console enabled, debugger disabled, log files enabled\r\n"
                 "Ovn DVBT Demod: Log file 0 enabled, path = '" + path0 + "'\r\n"
                 "Ovn DVBT Demod: Log file 1 enabled, path = '" + path1 + "'\r\n"
                 "Ovn DVBT Demod: Log thread enabled, queue size = 8192, thread blocking disabled\r\n");
}

TEST_F(LogTest, WideFormatsTakeWideStrings) {
  Init(1);
  // The result is the length of the text without the newline: "wide = 5" has 8 characters.
  EXPECT_EQ(LogInfoW(L"%s = %d", L"wide", 5), 8);
  LogErrorW(L"Error: %s (%d): %ls", L"file", 3, L"failed");
  LogFlush();
  EXPECT_EQ(File("x_000.txt"), "wide = 5\r\nError: file (3): failed\r\n");
}

// With no console, debugger or file output a line is refused with 0 at the call. A queued switch
// may open an output before the line is reached, so lines are accepted from then on.
TEST_F(LogTest, SuppressedLinesReturnZeroAndPendingSwitchesLetLinesThrough) {
  Init(0);
  EXPECT_EQ(LogInfo("dropped"), 0);
  EXPECT_EQ(LogTrace("dropped"), 0);
  EXPECT_EQ(LogToFile(-1, "dropped"), 0);
  EXPECT_EQ(LogToFile(-2, "never"), 0);
  EXPECT_EQ(LogToFile(5, "no such file"), 0);
  LogSetConsole(1);
  EXPECT_EQ(LogInfo("queued while the switch is pending"), 34);
  // After this flush the switch has been applied, so the next line tests the console state itself
  // and not the pending one.
  LogFlush();
  EXPECT_EQ(LogTrace("console on"), 10);
  EXPECT_GT(LogError("Error: %s (%d): errors are never suppressed", __FILE__, __LINE__), 0);
  LogFlush();
}

// Index -1 addresses both files, 0 or 1 a single one.
TEST_F(LogTest, FileOnlyLinesAndPerFileSwitches) {
  Init(1);
  LogToFile(1, "only y");
  LogToFile(-1, "both");
  LogTrace("trace never reaches files");
  LogEnableFile(1, 0);
  // LogEnableFile is queued as well. Without this flush the next line could still be accepted
  // while the switch is pending.
  LogFlush();
  EXPECT_EQ(LogToFile(1, "y is off"), 0);
  LogInfo("x only");
  LogEnableFile(0, 0);
  LogFlush();
  EXPECT_EQ(LogInfo("no output left"), 0);
  LogError("Error: %s (%d): no file either", "f", 1);
  LogFlush();
  EXPECT_EQ(File("x_000.txt"), "both\r\nx only\r\n");
  EXPECT_EQ(File("y_000.txt"), "only y\r\nboth\r\n");
}

// Number 0 is taken by x and number 1 by y, with a suffix, so both files start at 002. One file's
// name blocks the number for the whole set.
TEST_F(LogTest, SetNumberIsTheFirstFreeForAllFilesAndNewSetsCarryTheSuffix) {
  WriteFileText(dir_ + "\\x_000.txt", "old x");
  WriteFileText(dir_ + "\\y_001_474MHz.txt", "old y");
  Init(1);
  LogInfo("first set");
  LogFlush();
  EXPECT_EQ(File("x_002.txt"), "first set\r\n");
  LogNewFileSet("506MHz");
  LogInfo("second set");
  // A null suffix gives a plain name again; the number still moves on from 003 to 004.
  LogNewFileSet(nullptr);
  LogInfo("third set");
  LogFlush();
  EXPECT_EQ(File("x_003_506MHz.txt"), "second set\r\n");
  EXPECT_EQ(File("y_003_506MHz.txt"), "second set\r\n");
  EXPECT_EQ(File("x_004.txt"), "third set\r\n");
  EXPECT_EQ(File("x_000.txt"), "old x");
  EXPECT_EQ(File("x_002.txt"), "first set\r\n");
}

// The fifteen characters include the underscore, which leaves 14 letters, a to n. Nothing was
// written to the first set, so the new one still gets number 000.
TEST_F(LogTest, LongSuffixIsCutToFifteenCharacters) {
  Init(1);
  LogNewFileSet("abcdefghijklmnopqrstuvwxyz");
  LogInfo("line");
  LogFlush();
  EXPECT_EQ(File("x_000_abcdefghijklmn.txt"), "line\r\n");
}

TEST_F(LogTest, UnnumberedFilesAndFixedPathsEndNumbering) {
  Init(1, 0);
  LogInfo("plain");
  LogSetFilePath(1, (dir_ + "\\fixed.txt").c_str());
  LogInfo("renamed");
  // Neither file reacts: x was opened without numbering and y now has a fixed path.
  LogNewFileSet("506MHz");
  LogInfo("still fixed");
  LogFlush();
  EXPECT_EQ(File("x.txt"), "plain\r\nrenamed\r\nstill fixed\r\n");
  EXPECT_EQ(File("y.txt"), "plain\r\n");
  EXPECT_EQ(File("fixed.txt"), "renamed\r\nstill fixed\r\n");
  EXPECT_FALSE(FileExists(dir_ + "\\x_000_506MHz.txt"));
}

TEST_F(LogTest, RingFileRestartsAtItsStartWhenTheNextLineWouldExceedTheSize) {
  Init(1);
  LogToFile(0, "head");          // 5 characters before the ring starts
  // The size counts from the current end of the file, and a line end counts as one character
  // although the disk holds two. So "cc" and its line end cover just the four letters of "aaaa",
  // whose own line end remains as a blank line.
  LogSetFileWrap(0, 12);
  LogToFile(0, "aaaa");          // 5
  LogToFile(0, "bbbb");          // 10
  LogToFile(0, "cc");            // 13 > 12: written at the ring start
  LogFlush();
  // "cc" overwrites the start of "aaaa"; the rest of the old ring stays behind it.
  EXPECT_EQ(File("x_000.txt"), "head\r\ncc\r\n\r\nbbbb\r\n");
}

TEST_F(LogTest, SecondInitKeepsTheFirstContext) {
  Init(1);
  std::string otherBase = dir_ + "\\other";
  const char* paths[1] = {otherBase.c_str()};
  // The result 0 here means that no new context was made, not that logging is off.
  EXPECT_EQ(LogInit("second", 0, 0, 1, paths, 1, 1), 0);
  LogInfo("to the first files");
  LogFlush();
  EXPECT_EQ(File("x_000.txt"), "to the first files\r\n");
  EXPECT_FALSE(FileExists(otherBase + "_000.txt"));
}

TEST_F(LogTest, ShutdownWritesWhatIsQueuedAndFallsBackToDirectMode) {
  Init(1);
  for (int i = 0; i < 100; i++) LogInfo("line %d", i);
  // There is deliberately no flush before this: the shut-down itself has to write out the 100
  // queued lines.
  EXPECT_EQ(LogShutdown(), 1);
  std::string text = File("x_000.txt");
  EXPECT_NE(text.find("line 99\r\n"), std::string::npos);
  // Debugger output was off: information lines are dropped, errors still go to the debugger.
  EXPECT_EQ(LogInfo("dropped"), 0);
  EXPECT_EQ(LogError("Error: %s (%d): direct", "f", 2), 20);
  EXPECT_EQ(LogToFile(0, "no context"), 0);
  // Without a context there is no queue, so the switch acts at once and the next line is accepted
  // without a flush.
  LogSetDebugger(1);
  EXPECT_EQ(LogInfo("direct"), 6);
  EXPECT_EQ(LogShutdown(), 0);
}

TEST_F(LogTest, MissingBasePathFailsInitialisation) {
  std::string base = dir_ + "\\x";
  const char* paths[2] = {base.c_str(), nullptr};
  EXPECT_EQ(LogInit("p", 0, 0, 1, paths, 2, 1), 0);
  // Success here shows that the failed attempt left no context behind; otherwise this call would
  // return 0.
  EXPECT_EQ(LogInit("p", 0, 0, 1, paths, 1, 1), 1);
}
