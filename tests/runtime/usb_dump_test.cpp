// The raw USB dump set-up: dump path, packet count and exit flag handed to the smart tuner, and
// settings that cannot be used refused with an error while the process runs on without a dump.
#include "OvnIni.h"
#include "OvnLog.h"
#include "ovn_sta.h"
#include "test_files.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// The -1 defaults are values no test expects, so a field that was never handed over shows up.
struct DumpCall {
  int calls = 0;
  std::string path;
  int packetCount = -1;
  int exitAfterCapture = -1;
};
DumpCall g_dump;
int g_openResult = 0;
int g_ate = 0;
std::string g_ateFileName;
}  // namespace

// The smart tuner's dump and the control layer's ATE state, as this test sets them.
extern "C" int ovn_sta_OpenDumpFile(const char* path, int packetCount, int exitAfterCapture) {
  g_dump.calls++;
  g_dump.path = path;
  g_dump.packetCount = packetCount;
  g_dump.exitAfterCapture = exitAfterCapture;
  return g_openResult;
}
int OvnDemodGetAte(void) { return g_ate; }
int OvnDemodGetAteFileName(char* out, size_t length) {
  // With no name set, or no room for one, it returns 0 and leaves the buffer alone.
  if (g_ateFileName.empty() || !out || length == 0) return 0;
  snprintf(out, length, "%s", g_ateFileName.c_str());
  return 1;
}

namespace {
class UsbDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("dump");
    ini_ = dir_ + "\\CorvaneLumavue.ini";
    std::string base = dir_ + "\\log";
    const char* paths[1] = {base.c_str()};
    ASSERT_EQ(LogInit("test", 0, 0, 1, paths, 1, 0), 1);
    g_dump = DumpCall();
    g_openResult = 0;
    g_ate = 0;
    g_ateFileName.clear();
  }
  void TearDown() override { LogShutdown(); }
  // Replaces the whole settings file. The folder in the Log section is fixed because the expected
  // dump paths are built from it, so the keys passed in belong to the DumpUSB section.
  void WriteDump(const std::string& keys) { WriteFileText(ini_, "[Log]\nDir=D:\\logs\\\n[DumpUSB]\n" + keys); }
  std::string Logged() {
    // The lines are written by the queue's writer, so the file is complete only after a flush.
    LogFlush();
    return ReadFileText(dir_ + "\\log.txt");
  }
  std::string dir_;
  std::string ini_;
};
}  // namespace

// Having no file name, or no settings file at all, is the normal case and not an error: the result
// is 0 and the smart tuner is not called.
TEST_F(UsbDumpTest, NoFileNameMeansNoDump) {
  WriteDump("SymbolCount=100\nN=8192\nGuardIntDiv=4\n");
  EXPECT_EQ(OvnInitUsbDump(DEMOD_STANDARD_DVBT, ini_.c_str()), 0);
  EXPECT_EQ(OvnInitUsbDump(DEMOD_STANDARD_DVBT, nullptr), 0);
  EXPECT_EQ(g_dump.calls, 0);
}

TEST_F(UsbDumpTest, PacketCountPerStandardAndTheDumpPath) {
  // The expected packet counts are plain numbers rather than a formula, so a change in the
  // conversion of any of these standards fails here.
  struct Case { DemodStandard standard; int symbols, n, guard, packets; };
  const Case cases[] = {{DEMOD_STANDARD_DVBT, 100, 8192, 4, 2666},
                        {DEMOD_STANDARD_FM, 10, 2048, 32, 62},
                        {DEMOD_STANDARD_ISDBT, 10, 8192, 8, 365},
                        {DEMOD_STANDARD_ISDBT_1SEG, 1, 256, 4, 1}};
  for (const Case& c : cases) {
    WriteDump("FileName=dump.bin\nSymbolCount=" + std::to_string(c.symbols) + "\nN=" + std::to_string(c.n) +
              "\nGuardIntDiv=" + std::to_string(c.guard) + "\n");
    // Cleared for each case, so that the call count of 1 belongs to this case alone.
    g_dump = DumpCall();
    EXPECT_EQ(OvnInitUsbDump(c.standard, ini_.c_str()), 0);
    EXPECT_EQ(g_dump.calls, 1);
    EXPECT_EQ(g_dump.path, "D:\\logs\\dump.bin");
    EXPECT_EQ(g_dump.packetCount, c.packets) << c.standard;
    EXPECT_EQ(g_dump.exitAfterCapture, 1);
  }
  EXPECT_NE(Logged().find("Enabling Dump USB: File 'D:\\logs\\dump.bin', SymbolCount 100, N 8192, GaurdIntDiv 4, "
                          "PacketCount 2666"),
            std::string::npos);
}

// The ATE name goes between the folder and the file name, joined with an underscore. The exit flag
// turns from 1 to 0.
TEST_F(UsbDumpTest, AteModeNamesTheDumpAndKeepsTheProcessRunning) {
  WriteDump("FileName=dump.bin\nSymbolCount=100\nN=8192\nGuardIntDiv=4\n");
  g_ate = 1;
  g_ateFileName = "run7";
  EXPECT_EQ(OvnInitUsbDump(DEMOD_STANDARD_DVBT, ini_.c_str()), 0);
  EXPECT_EQ(g_dump.path, "D:\\logs\\run7_dump.bin");
  EXPECT_EQ(g_dump.exitAfterCapture, 0);
}

TEST_F(UsbDumpTest, UnusableSettingsAreRefusedWithoutEndingTheProcess) {
  struct Case { DemodStandard standard; const char* keys; const char* error; };
  // The cases are a zero divisor, a missing SymbolCount, which is read as 0, and a standard
  // without dump support. The texts start at "): " because the source file and line before it may
  // change.
  const Case cases[] = {
      {DEMOD_STANDARD_DVBT, "FileName=d.bin\nSymbolCount=100\nN=8192\nGuardIntDiv=0\n",
       "): Invalid Dump USB settings: SymbolCount 100, N 8192, GaurdIntDiv 0"},
      {DEMOD_STANDARD_DVBT, "FileName=d.bin\nN=8192\nGuardIntDiv=4\n",
       "): Invalid Dump USB settings: SymbolCount 0, N 8192, GaurdIntDiv 4"},
      {DEMOD_STANDARD_CMMB, "FileName=d.bin\nSymbolCount=1\nN=8192\nGuardIntDiv=4\n",
       "): Dump USB not supported for demod standard 1"},
  };
  for (const Case& c : cases) {
    WriteDump(c.keys);
    EXPECT_EQ(OvnInitUsbDump(c.standard, ini_.c_str()), 1) << c.keys;
    // The log keeps growing over the cases, which works because each one looks for a different
    // text.
    EXPECT_NE(Logged().find(c.error), std::string::npos) << c.error;
  }
  // All three were refused before the smart tuner was called.
  EXPECT_EQ(g_dump.calls, 0);
  // Now the settings are usable and the smart tuner itself fails. Its code 2 is not passed on: the
  // caller gets 1, as for refused settings.
  g_openResult = 2;
  WriteDump("FileName=d.bin\nSymbolCount=1\nN=2048\nGuardIntDiv=4\n");
  EXPECT_EQ(OvnInitUsbDump(DEMOD_STANDARD_DVBT, ini_.c_str()), 1);
  EXPECT_EQ(g_dump.calls, 1);
  EXPECT_NE(Logged().find("): Failed to initialize smart tuner USB dump"), std::string::npos);
}
