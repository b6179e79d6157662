// The filter with the real demodulator library on the simulated tuner: the neutral host tunes the
// channel of the main job's scene and receives what ovnrx receives from the same scene.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "HostRunner.h"
#include "TestGraph.h"
#include "TestInstall.h"

namespace {

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The first channel's frequency of the scene file, in kHz.
unsigned long SceneFrequencyKHz(const char* scene) {
  char sections[4096];
  DWORD n = GetPrivateProfileSectionNamesA(sections, sizeof sections, scene);
  for (const char* s = sections; s < sections + n && *s; s += strlen(s) + 1) {
    if (strncmp(s, "Channel", 7) != 0) continue;
    char text[32];
    GetPrivateProfileStringA(s, "freq_mhz", "", text, sizeof text, scene);
    return static_cast<unsigned long>(atof(text) * 1000.0 + 0.5);
  }
  return 0;
}

}  // namespace

TEST(RealDemodulator, TheNeutralHostReceivesWhatOvnrxReceivesFromTheMainJobsScene) {
  unsigned long khz = SceneFrequencyKHz(OVN_TEST_SCENE);
  ASSERT_GT(khz, 0u) << OVN_TEST_SCENE;
  SetEnvironmentVariableA("OVN_TUNER_SCENE", OVN_TEST_SCENE);
  TestInstall install(L"Kestreldem.dll");
  install.InstallLibraries(L"DVBT");
  PrepareHost(L"tvhost.exe", L"win10");
  // Running before the tune, as television applications do, so that the stream flows from the start.
  HostRun run = RunHost(L"tvhost.exe", "run tune:" + std::to_string(khz) + ":8 wait:8000 stats stop", 90000);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exitCode, 0u);
  std::string commit = run.Out("commit ");
  EXPECT_EQ(Field(commit, "hr"), "0x00000000") << commit;
  EXPECT_EQ(Field(commit, "locked"), "1") << commit;
  std::string stats = run.Out("stats ");
  EXPECT_EQ(Field(stats, "present"), "1") << stats;
  EXPECT_EQ(Field(stats, "locked"), "1") << stats;
  int strength = atoi(Field(stats, "strength").c_str());
  int quality = atoi(Field(stats, "quality").c_str());
  EXPECT_GE(strength, 0);
  EXPECT_LE(strength, 100);
  EXPECT_GT(quality, 0);
  EXPECT_LE(quality, 100);
  const unsigned long long hostBytes = std::stoull(Field(run.Out("sink "), "bytes"));
  EXPECT_GT(hostBytes, 0u);

  // ovnrx's reference from the same scene, at least as long as what the host received however busy
  // the machine was during either run: the host's packet count and one loop of the source (48,000
  // packets, 3 s) more for the host's later start.
  std::wstring reference = TempFilePath(L"ovnrx_reference");
  std::string mhz = std::to_string(khz / 1000) + "." + std::to_string(khz % 1000);
  std::string packets = std::to_string(hostBytes / 188 + 50000);
  DWORD ovnrx = RunProgram(L"\"" + TestProgramFolder() + L"ovnrx.exe\" --freq " + std::wstring(mhz.begin(), mhz.end()) +
                               L" --seconds 120 --packets " + std::wstring(packets.begin(), packets.end()) +
                               L" --out \"" + reference + L"\"",
                           180000);
  ASSERT_EQ(ovnrx, 0u) << "ovnrx received nothing from the main job's scene (exit code 2 means no packets)";

  // Every packet the host received, from the first that ovnrx also received on, in ovnrx's order.
  DWORD match = RunProgram(L"\"" + TestProgramFolder() + L"tscmp.exe\" \"" + reference + L"\" \"" + run.outPath + L"\"");
  EXPECT_EQ(match, 0u) << Narrow(reference) << " against " << Narrow(run.outPath);
  DeleteFileW(reference.c_str());
  DeleteFileW(run.outPath.c_str());
}
