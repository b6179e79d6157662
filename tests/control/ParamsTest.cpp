// The control block: defaults, reserved control types, INI write-back, flag and ATE name.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "ControlFixture.h"

namespace {

bool FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// A missing file or key gives the empty default, so a setting that was not written reads as "" and
// can't be taken for "0".
std::string IniValue(const char* path, const char* key) {
  char v[64] = "";
  GetPrivateProfileStringA("GPU Off load Sect", key, "", v, sizeof v, path);
  return v;
}

}  // namespace

// The floats are compared exactly, so a default has to be the very same literal and not a value
// calculated close to it. The last check keeps the rule that a null block is refused with 0.
TEST_F(ControlTest, ControlBlockDefaults) {
  InitWithoutThreads();
  DemodControlBlock b;
  ASSERT_EQ(OvnDemodGetControl(&b), 1);
  EXPECT_EQ(b.reservedA, 4);
  EXPECT_EQ(b.rsFerThreshold, 0.001f);
  EXPECT_EQ(b.decoderOption, -1);
  EXPECT_EQ(b.adaptiveDecoding, 1);
  EXPECT_EQ(b.gpuOffloadAllowed, 1);
  EXPECT_EQ(b.gpuClockScaling, 1.0f);
  EXPECT_EQ(b.gpuNv315Scaling, 1.3f);
  EXPECT_EQ(b.reservedC, 12);
  EXPECT_EQ(b.reservedD, 400);
  EXPECT_EQ(b.reservedE, 4.0f);
  EXPECT_EQ(b.reservedF, 40);
  EXPECT_EQ(b.acqWindowHz, 400000);
  EXPECT_EQ(b.gainSetpointMv, 100);
  EXPECT_EQ(b.decodingDisabled, 0);
  EXPECT_EQ(b.txParams[0], '\0');
  EXPECT_EQ(OvnDemodGetControl(nullptr), 0);
}

// Each reserved type copies exactly one field from the record into the block.
TEST_F(ControlTest, ReservedControlTypesSetTheirField) {
  // One offset serves both structures: the copy below reads the record and writes the block at the
  // same place. The fields of ReservedControlRecord and DemodControlBlock must therefore keep the
  // same layout.
  struct {
    uint32_t type;
    size_t offset;  // SIZE_MAX: the type changes nothing
  } cases[] = {
      {1, offsetof(DemodControlBlock, txParams)},        {2, SIZE_MAX},
      {3, offsetof(DemodControlBlock, viewerSource)},    {4, offsetof(DemodControlBlock, reservedA)},
      {5, offsetof(DemodControlBlock, rsFerThreshold)},  {6, offsetof(DemodControlBlock, ateFileName)},
      {7, offsetof(DemodControlBlock, searchText)},      {8, offsetof(DemodControlBlock, debuggerOutput)},
      {9, offsetof(DemodControlBlock, viewerEnabled)},   {10, offsetof(DemodControlBlock, adaptiveDecoding)},
      {11, offsetof(DemodControlBlock, reservedB)},      {12, offsetof(DemodControlBlock, decoderOption)},
      {13, offsetof(DemodControlBlock, gpuOffloadAllowed)}, {14, offsetof(DemodControlBlock, gpuSmCount)},
      {15, offsetof(DemodControlBlock, gpuClockScaling)}, {16, offsetof(DemodControlBlock, reservedC)},
      {17, offsetof(DemodControlBlock, reservedD)},      {18, offsetof(DemodControlBlock, reservedE)},
      {19, offsetof(DemodControlBlock, reservedF)},      {20, offsetof(DemodControlBlock, acqWindowHz)},
      {21, SIZE_MAX},                                    {22, offsetof(DemodControlBlock, gainSetpointMv)},
      {23, offsetof(DemodControlBlock, decodingDisabled)}, {24, SIZE_MAX},
  };
  ReservedControlRecord rec;
  memset(&rec, 0, sizeof rec);
  strcpy(rec.txParams, "tx");
  strcpy(rec.ateFileName, "ate");
  strcpy(rec.searchText, "search");
  int32_t* words = reinterpret_cast<int32_t*>(&rec);
  // Writes the integer 3 into each 4-byte word from viewerSource on, the float fields included,
  // which then hold that bit pattern and not 3.0. The type is set after this, so the fill can't
  // disturb it.
  for (size_t off = offsetof(DemodControlBlock, viewerSource); off < sizeof rec; off += 4) words[off / 4] = 3;
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case starts the layer anew and ends it again, so a field set by an earlier type can't
    // pass for the work of a later one.
    InitWithoutThreads();
    DemodControlBlock before, after;
    OvnDemodGetControl(&before);
    rec.type = c.type;
    OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
    OvnDemodGetControl(&after);
    DemodControlBlock expected = before;
    if (c.offset != SIZE_MAX) {
      // The fields in front of viewerSource are 128-byte texts, the others single words. Type 7
      // thus copies 128 bytes and type 13 copies 4, while types 2, 21 and 24 leave the expected
      // block as it was.
      size_t width = c.offset < offsetof(DemodControlBlock, viewerSource) ? 128 : 4;
      memcpy(reinterpret_cast<char*>(&expected) + c.offset, reinterpret_cast<char*>(&rec) + c.offset, width);
    }
    // Comparing the whole block also finds a type that changes a neighbouring field, which a check
    // of its own field alone would miss.
    EXPECT_EQ(memcmp(&after, &expected, sizeof after), 0);
    OvnDemodControlExit();
  }
}

// The first text holds printf conversions and must come back character for character, so it may
// not be used as a format on its way. The second fills its field to the last byte: 127 characters
// return, because the last place is kept for the terminator.
TEST_F(ControlTest, ReservedTextsAreStoredLiterallyAndCut) {
  InitWithoutThreads();
  ReservedControlRecord rec = {};
  rec.type = 1;
  strcpy(rec.txParams, "%s%n%d");
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  rec.type = 7;
  memset(rec.searchText, 'x', sizeof rec.searchText);  // no terminator at all
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  DemodControlBlock b;
  OvnDemodGetControl(&b);
  EXPECT_STREQ(b.txParams, "%s%n%d");
  EXPECT_EQ(strlen(b.searchText), 127u);
  OvnDemodSendControl(OVN_RSVD_CONTROL, nullptr);  // logged, nothing changes
}

// A name with a path separator or a drive colon, a dot name and an empty name are each refused.
// The query returns 0 after every one of them, which shows that no refused name was stored.
TEST_F(ControlTest, AteFileNameMustBeABareFileName) {
  InitWithoutThreads();
  const char* refused[] = {"..\\evil", "C:\\Windows\\x", "\\\\server\\share\\x", "logs/x", "..", ".", "C:x", ""};
  ReservedControlRecord rec = {};
  rec.type = 6;
  for (const char* name : refused) {
    strcpy(rec.ateFileName, name);
    OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
    char out[128] = "unchanged";
    EXPECT_EQ(OvnDemodGetAteFileName(out, sizeof out), 0) << name;
  }
  memset(rec.ateFileName, 0, sizeof rec.ateFileName);
  strcpy(rec.ateFileName, "factory_run7");
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  // Eight bytes take seven characters and the terminator, so the 12-character name is shortened
  // and the call still returns 1.
  char out[8];
  EXPECT_EQ(OvnDemodGetAteFileName(out, sizeof out), 1);
  EXPECT_STREQ(out, "factory");  // cut to fit
  EXPECT_EQ(OvnDemodGetAteFileName(nullptr, 8), 0);
}

// The default is 1, so sending 1 first changes nothing and must not even create the file. The 0
// and the second 1 are real changes and both are written, but only the one made in STATE_RUN also
// asks for a demodulator restart.
TEST_F(ControlTest, GpuOffloadIsWrittenToTheIniFileOnlyOnAChange) {
  InitWithoutThreads();
  SetState(STATE_STOPPED);
  ReservedControlRecord rec = {};
  rec.type = 13;
  rec.gpuOffloadAllowed = 1;  // the current value
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  EXPECT_FALSE(FileExists(iniPath));
  rec.gpuOffloadAllowed = 0;
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  EXPECT_EQ(IniValue(iniPath, "GPU_OffloadValue"), "0");
  EXPECT_EQ(g_ctrl.bRestartDemod, 0);  // stopped: nothing to restart
  SetState(STATE_RUN);
  rec.gpuOffloadAllowed = 1;
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  EXPECT_EQ(IniValue(iniPath, "GPU_OffloadValue"), "1");
  EXPECT_EQ(g_ctrl.bRestartDemod, 1);
}

// Unlike the offload switch, this value is written without a comparison with the current one. The
// text has two decimals, so 1.5f is stored as "1.50".
TEST_F(ControlTest, GpuClockScalingIsWrittenEveryTime) {
  InitWithoutThreads();
  ReservedControlRecord rec = {};
  rec.type = 15;
  rec.gpuClockScaling = 1.0f;  // unchanged, still written
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  EXPECT_EQ(IniValue(iniPath, "GPU_ClockScalingValue"), "1.00");
  rec.gpuClockScaling = 1.5f;
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  EXPECT_EQ(IniValue(iniPath, "GPU_ClockScalingValue"), "1.50");
}

// Type 0 leaves a request that reserved information command 0 hands over and clears: the first
// query gives 1, the second 0. Starting from -1 and 5 shows whether a query wrote the value at
// all.
TEST_F(ControlTest, BerResetRequestIsReadOnce) {
  InitWithoutThreads();
  ReservedControlRecord rec = {};
  rec.type = 0;
  OvnDemodSendControl(OVN_RSVD_CONTROL, &rec);
  int32_t v = -1;
  OvnDemodGetReservedInfo(0, &v);
  EXPECT_EQ(v, 1);
  OvnDemodGetReservedInfo(0, &v);
  EXPECT_EQ(v, 0);
  v = 5;
  OvnDemodGetReservedInfo(1, &v);  // unknown command leaves the value
  EXPECT_EQ(v, 5);
}

// The Demod Process thread publishes the reserved information every pass without the mutex: a
// query meanwhile gets one pass's record, never parts of two.
TEST_F(ControlTest, ReservedInfoReadWhilePublishedIsWhole) {
  InitWithoutThreads();
  const ReservedInfoRecord none = {};
  // Gives the reader a complete record of zeros to find before the writer thread has published its
  // first pass.
  CtrlPublishReservedInfo(&none);  // pass 0
  std::atomic<bool> stop{false};
  std::thread writer([&stop] {
    ReservedInfoRecord rec = {};
    int32_t* words = reinterpret_cast<int32_t*>(&rec);
    for (int32_t pass = 1; !stop; ++pass) {
      // Stamps the words of the record from the second on with the pass number, so words from two
      // passes in one copy give themselves away.
      for (size_t k = 1; k < sizeof rec / sizeof pass; ++k) words[k] = pass;
      CtrlPublishReservedInfo(&rec);
    }
  });
  // Byte ranges, end not included, in which the words must agree. Words outside them are not
  // compared.
  const size_t ranges[2][2] = {{offsetof(ReservedInfoRecord, status), offsetof(ReservedInfoRecord, untouched48)},
                               {offsetof(ReservedInfoRecord, spurPower), offsetof(ReservedInfoRecord, layerInfo)}};
  int torn = 0, last = 0;
  for (int read = 0; read < 200000; ++read) {
    ReservedInfoRecord r = {};
    GetReservedInfo(&r);
    const int32_t* words = reinterpret_cast<const int32_t*>(&r);
    const int32_t pass = words[ranges[0][0] / 4];
    for (const auto& range : ranges)
      for (size_t at = range[0]; at < range[1]; at += 4) torn += words[at / 4] != pass;
    // A pass number that goes back counts as torn too: once a newer record was read, an older one
    // must not return.
    if (pass < last) ++torn;
    last = pass;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(torn, 0);
  // Shows that the writer really published during the reads. Without this check, 200,000 reads of
  // pass 0 would pass as well.
  EXPECT_GT(last, 0);
}

// Only the value 1 sets the flag; 7 clears it, so the word is not taken as "anything but zero".
// The flag is set by hand before the null call, so that a wrong clearing would show.
TEST_F(ControlTest, FlagControlTakesTheFirstWord) {
  InitWithoutThreads();
  uint32_t word = 1;
  OvnDemodSendControl(OVN_CONTROL_FLAG, &word);
  EXPECT_EQ(g_ctrl.control.control11Flag, 1);
  word = 7;
  OvnDemodSendControl(OVN_CONTROL_FLAG, &word);
  EXPECT_EQ(g_ctrl.control.control11Flag, 0);
  g_ctrl.control.control11Flag = 1;
  OvnDemodSendControl(OVN_CONTROL_FLAG, nullptr);
  EXPECT_EQ(g_ctrl.control.control11Flag, 1);
}

TEST_F(ControlTest, ClientModeReadsNoIniSettings) {
  // The setting has to be in the file before the initialisation, or the test would say nothing
  // about what the initialisation reads.
  WritePrivateProfileStringA("Decode Disable Sect", "DecodeDisabled", "1", iniPath);
  InitWithoutThreads();
  EXPECT_EQ(g_ctrl.control.decodingDisabled, 0);
}
