// The INI accessors, the logging set-up from the "Log" section and the per-tune log files.
#include "OvnIni.h"
#include "OvnLog.h"
#include "test_files.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// Gives each test a scratch folder and the path of an INI file in it. The file itself does not
// exist until the test calls WriteIni. Log files land in the same folder, so File reads them by
// bare name.
class IniTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeScratchDir("ini");
    ini_ = dir_ + "\\CorvaneLumavue.ini";
  }
  // Runs after each test, including those that never started logging and the one that has already
  // shut it down, so LogShutdown has to accept both.
  void TearDown() override { LogShutdown(); }
  void WriteIni(const std::string& text) { WriteFileText(ini_, text); }
  std::string File(const std::string& name) { return ReadFileText(dir_ + "\\" + name); }

  std::string dir_;
  std::string ini_;
};
}  // namespace

namespace {
// Every reader's result for one INI path.
struct IniValues {
  // The tests fill this struct by position, so a new field belongs at the end, or the initialisers
  // below must change with it.
  int ate, decodeDisabled, viewer, adaptive, offload, nv315Enable, smCount;
  float clock, nv315;
  int refinementsOff;
};

IniValues ReadAll(const char* path) {
  // The outputs passed by pointer start at -1, 0 and 0, which differ from their defaults of 0, 1.0
  // and 1.3. A reader that leaves its output untouched therefore fails the defaults test.
  IniValues v{IniGetAteValue(path), IniGetDecodeDisabled(path), IniGetViewerValue(path),
              IniGetAdaptiveDecodeEnable(path), IniGetGpuOffload(path), IniGetGpuNv315Enable(path), -1, 0, 0};
  IniGetGpuSmCount(path, &v.smCount);
  IniGetGpuClockScaling(path, &v.clock);
  IniGetGpuNv315Scaling(path, &v.nv315);
  v.refinementsOff = IniGetRefinementsOff(path);
  return v;
}

void ExpectValues(const IniValues& got, const IniValues& want) {
  EXPECT_EQ(got.ate, want.ate);
  EXPECT_EQ(got.decodeDisabled, want.decodeDisabled);
  EXPECT_EQ(got.viewer, want.viewer);
  EXPECT_EQ(got.adaptive, want.adaptive);
  EXPECT_EQ(got.offload, want.offload);
  EXPECT_EQ(got.nv315Enable, want.nv315Enable);
  EXPECT_EQ(got.smCount, want.smCount);
  EXPECT_FLOAT_EQ(got.clock, want.clock);
  EXPECT_FLOAT_EQ(got.nv315, want.nv315);
  EXPECT_EQ(got.refinementsOff, want.refinementsOff);
}
}  // namespace

TEST_F(IniTest, MissingKeysGiveTheirDefaults) {
  WriteIni("[Other]\nx=1\n");
  // In field order: adaptive decoding and GPU offload are on by default and the Nv315 scale is
  // 1.3. That 1.3 is for a missing key only; a key that is present but unusable gives 1.0, as
  // InvalidScalesBecomeOne checks.
  const IniValues defaults{0, 0, 0, 1, 1, 0, 0, 1.0f, 1.3f, 0};
  ExpectValues(ReadAll(ini_.c_str()), defaults);
  ExpectValues(ReadAll("Z:\\no\\such\\file.ini"), defaults);
  // Nothing is compared here: the call only has to return when given a null output.
  IniGetGpuSmCount(ini_.c_str(), nullptr);
}

TEST_F(IniTest, KeysAreReadFromTheirSections) {
  // The values differ from the defaults, CciSuppressionOff apart, so a reader looking in the wrong
  // section or key is caught. LnaDecisionsOff=2 shows that a switch value other than 1 also sets
  // its bit.
  WriteIni("[ATE Sect]\nATEValue=1\n[Decode Disable Sect]\nDecodeDisabled=1\n[Viewer Sect]\nViewerValue=3\n"
           "[Adaptive Decode Sect]\nAdaptiveDecodeEnableValue=0\n"
           "[GPU Off load Sect]\nGPU_OffloadValue=0\nGPU_SmCountValue=12\nGPU_Nv315EnableValue=1\n"
           "GPU_ClockScalingValue=0.85\nGPU_Nv315ScalingValue=2.5\n"
           "[Refinements Off Sect]\nWindowScanOff=1\nCciSuppressionOff=0\nLnaDecisionsOff=2\n");
  ExpectValues(ReadAll(ini_.c_str()),
               IniValues{1, 1, 3, 0, 0, 1, 12, 0.85f, 2.5f, OVN_REFINE_SCAN_OFF | OVN_REFINE_LNA_OFF});
}

// Zero, text that is not a number and an empty value all fall back to 1.0, while exponent notation
// is accepted: "1e1" reads as 10.
TEST_F(IniTest, InvalidScalesBecomeOne) {
  struct Case { const char* text; float want; };
  const Case cases[] = {{"0", 1.0f}, {"abc", 1.0f}, {"", 1.0f}, {"0.85", 0.85f}, {"1e1", 10.0f}};
  for (const Case& c : cases) {
    WriteIni(std::string("[GPU Off load Sect]\nGPU_ClockScalingValue=") + c.text + "\nGPU_Nv315ScalingValue=" + c.text + "\n");
    float clock = -1, nv315 = -1;
    IniGetGpuClockScaling(ini_.c_str(), &clock);
    IniGetGpuNv315Scaling(ini_.c_str(), &nv315);
    EXPECT_FLOAT_EQ(clock, c.want) << c.text;
    EXPECT_FLOAT_EQ(nv315, c.want) << c.text;
  }
}

TEST_F(IniTest, InvalidScalesLogOneTraceLineEachAndEmptyOnesNone) {
  ASSERT_EQ(LogInit("test", 1, 0, 0, nullptr, 0, 0), 1);
  StdoutCapture capture(dir_ + "\\stdout.txt");
  float value = 0;
  for (const char* text : {"0", "", "abc", "0.85"}) {
    WriteIni(std::string("[GPU Off load Sect]\nGPU_ClockScalingValue=") + text + "\nGPU_Nv315ScalingValue=" + text + "\n");
    IniGetGpuClockScaling(ini_.c_str(), &value);
    IniGetGpuNv315Scaling(ini_.c_str(), &value);
  }
  LogShutdown();
  // Both readers complain about "0" and about "abc", giving one pair of lines for each text. The
  // empty value also reads as 1.0 but is silent, and "0.85" is valid, hence two pairs in all.
  const std::string pair =
      "test: Invalid GPU Clock Scaling in INI file\r\ntest: Invalid Nv315 Clock Scaling in INI file\r\n";
  EXPECT_EQ(capture.Finish(), pair + pair);
}

TEST_F(IniTest, WritersStoreTheirFormats) {
  WriteIni("");
  IniSetGpuClockScaling(ini_.c_str(), 1.5f);
  IniSetGpuOffload(ini_.c_str(), 0);
  char text[32];
  // Read through the Windows call rather than our own reader, so the stored text is checked: 1.5
  // must be written with two decimals, which a round trip alone would not show.
  GetPrivateProfileStringA("GPU Off load Sect", "GPU_ClockScalingValue", "", text, sizeof(text), ini_.c_str());
  EXPECT_STREQ(text, "1.50");
  GetPrivateProfileStringA("GPU Off load Sect", "GPU_OffloadValue", "", text, sizeof(text), ini_.c_str());
  EXPECT_STREQ(text, "0");
  float clock = 0;
  IniGetGpuClockScaling(ini_.c_str(), &clock);
  EXPECT_FLOAT_EQ(clock, 1.5f);
}

TEST_F(IniTest, LoggingWithoutLogSectionUsesTheIniFolderWithBothFilesOff) {
  WriteIni("[Other]\n");
  LogSettings s;
  // Fills the structure with ones, so the zeros expected below can only come from OvnInitLogging.
  memset(&s, 0xff, sizeof(s));
  EXPECT_EQ(OvnInitLogging(&s, "DVBT", ini_.c_str()), 0);
  EXPECT_EQ(s.coarseSwitch, 0);
  EXPECT_EQ(s.coarseFile, 0);
  EXPECT_EQ(s.fineSwitch, 0);
  EXPECT_EQ(s.fineFile, 1);
  EXPECT_EQ(s.fineCount, 0u);
  EXPECT_EQ(s.fineLimit, 2000u);
  EXPECT_EQ(s.fineRingSize, 0u);
  EXPECT_EQ(LogInfo("nothing is on"), 0);
  // Switches on both files at once, as the two reads below show. The earlier LogInfo returned 0
  // and its text must appear in neither file.
  LogEnableFile(-1, 1);
  LogInfo("now written");
  LogFlush();
  EXPECT_EQ(File("DVBT_Coarse_000.txt"), "now written\r\n");
  EXPECT_EQ(File("DVBT_Fine_000.txt"), "now written\r\n");
}

TEST_F(IniTest, PerTuneFilesAreNamedAfterTheFrequency) {
  WriteIni("[Log]\nDir=" + dir_ + "\\\nCoarse=1\nFine=0\n");
  LogSettings s;
  OvnInitLogging(&s, "DVBT", ini_.c_str());
  struct Case { int hz; const char* coarseName; };
  // The name takes the largest unit that leaves at least 1, padded to three digits: 64000000
  // becomes 064MHz, 999 stays in Hz and 1000 becomes 001KHz. Frequency 0 gets no suffix. The
  // running number goes up by one with each tune.
  const Case cases[] = {{474000000, "DVBT_Coarse_000_474MHz.txt"}, {64000000, "DVBT_Coarse_001_064MHz.txt"},
                        {999, "DVBT_Coarse_002_999Hz.txt"},        {1000, "DVBT_Coarse_003_001KHz.txt"},
                        {2000000000, "DVBT_Coarse_004_002GHz.txt"}, {0, "DVBT_Coarse_005.txt"}};
  for (const Case& c : cases) {
    OvnSetLogFrequency(&s, c.hz, 0);
    LogInfo("tune %d", c.hz);
    LogFlush();
    EXPECT_EQ(File(c.coarseName), "tune " + std::to_string(c.hz) + "\r\n") << c.hz;
  }
  EXPECT_EQ(ListFiles(dir_).size(), 7u);  // the INI file and six coarse files; the fine file stays off
}

TEST_F(IniTest, FineFileIsSwitchedOffOrMadeARingAtItsLimit) {
  WriteIni("[Log]\nFine=1\nFineLimit=3\n");
  LogSettings s;
  OvnInitLogging(&s, "DVBT", ini_.c_str());
  // The second tune shows that the count starts afresh: its file again takes three records. Within
  // a tune the third OvnCountSignal reaches FineLimit and switches the file off, so records 3 and
  // 4 are dropped and fineCount stays at 3.
  for (int tune = 0; tune < 2; tune++) {
    OvnSetLogFrequency(&s, 506000000, 0);
    for (int record = 0; record < 5; record++) {
      LogToFile(s.fineFile, "record %d", record);
      OvnCountSignal(&s);
    }
    LogFlush();
    EXPECT_EQ(s.fineCount, 3u);
    EXPECT_EQ(File("DVBT_Fine_00" + std::to_string(tune) + "_506MHz.txt"), "record 0\r\nrecord 1\r\nrecord 2\r\n");
  }
  // A line such as "record 3" with its CR and LF takes 10 bytes, so a ring of 20 holds two lines.
  // With a ring size set, reaching the limit no longer ends the file.
  s.fineRingSize = 20;
  OvnSetLogFrequency(&s, 506000000, 0);
  for (int record = 0; record < 6; record++) {
    LogToFile(s.fineFile, "record %d", record);
    OvnCountSignal(&s);
  }
  LogFlush();
  // The ring starts after the third record: records 3 and 4 fill it, record 5 goes back to its start.
  EXPECT_EQ(File("DVBT_Fine_002_506MHz.txt"), "record 0\r\nrecord 1\r\nrecord 2\r\nrecord 5\r\nrecord 4\r\n");
}

TEST_F(IniTest, DebuggerLogSwitchDrivesTheFineFile) {
  WriteIni("[Log]\nFine=0\n");
  LogSettings s;
  OvnInitLogging(&s, "DVBT", ini_.c_str());
  // The last argument overrides Fine=0 from the INI file.
  OvnSetLogFrequency(&s, 474000000, 1);
  EXPECT_EQ(s.fineSwitch, 1);
  LogToFile(1, "fine on");
  LogFlush();
  EXPECT_EQ(File("DVBT_Fine_000_474MHz.txt"), "fine on\r\n");
  // Passing 1 again must leave the file on, which an implementation that merely toggled the switch
  // would fail.
  OvnSetLogFrequency(&s, 474000000, 1);
  EXPECT_EQ(s.fineSwitch, 1);
  OvnSetLogFrequency(&s, 474000000, 0);
  EXPECT_EQ(s.fineSwitch, 0);
}
