// Accessors of the INI file's feature and GPU keys.
#include "OvnIni.h"
#include "OvnLog.h"
#include <stdio.h>
#include <stdlib.h>

// Reads the demodulator's switches and scale factors from an INI file through the Windows profile
// calls and writes two of them back. The getters go through IniInt or IniScale, which supply a
// default when the path is null, so a receiver without an INI file still gets usable settings. The
// setters do nothing without a path. No value is kept here between calls, so a getter asks the
// profile again each time.
#define SECTION_ATE "ATE Sect"
#define SECTION_DECODE_DISABLE "Decode Disable Sect"
#define SECTION_VIEWER "Viewer Sect"
#define SECTION_ADAPTIVE_DECODE "Adaptive Decode Sect"
#define SECTION_GPU "GPU Off load Sect"
#define SECTION_REFINEMENTS_OFF "Refinements Off Sect"

static int IniInt(const char* iniPath, const char* section, const char* key, int fallback) {
  if (!iniPath) return fallback;
  // The profile call returns an unsigned number; the cast brings back the sign of a negative
  // fallback.
  return (int)GetPrivateProfileIntA(section, key, fallback, iniPath);
}

// A decimal text read as a C floating-point literal; empty or zero reads as 1, zero with the message.
static float IniScale(const char* iniPath, const char* key, const char* fallback, const char* invalidMessage) {
  char text[32];
  // Without a path the fallback text takes the same route through strtod, so "1.3" yields 1.3.
  if (!iniPath) snprintf(text, sizeof(text), "%s", fallback);
  else GetPrivateProfileStringA(SECTION_GPU, key, fallback, text, sizeof(text), iniPath);
  if (text[0] == '\0') return 1.0f;
  float value = (float)strtod(text, nullptr);
  // strtod also gives 0 for text that holds no number, so "abc" and "0" both end here as 1, while
  // a negative value passes through.
  if (value == 0.0f) {
    LogTrace("%s", invalidMessage);
    return 1.0f;
  }
  return value;
}

int IniGetAteValue(const char* iniPath) { return IniInt(iniPath, SECTION_ATE, "ATEValue", 0); }

int IniGetDecodeDisabled(const char* iniPath) { return IniInt(iniPath, SECTION_DECODE_DISABLE, "DecodeDisabled", 0); }

int IniGetViewerValue(const char* iniPath) { return IniInt(iniPath, SECTION_VIEWER, "ViewerValue", 0); }

int IniGetAdaptiveDecodeEnable(const char* iniPath) {
  return IniInt(iniPath, SECTION_ADAPTIVE_DECODE, "AdaptiveDecodeEnableValue", 1);
}

int IniGetGpuOffload(const char* iniPath) { return IniInt(iniPath, SECTION_GPU, "GPU_OffloadValue", 1); }

void IniGetGpuSmCount(const char* iniPath, int* value) {
  if (value) *value = IniInt(iniPath, SECTION_GPU, "GPU_SmCountValue", 0);
}

void IniGetGpuClockScaling(const char* iniPath, float* value) {
  if (value) *value = IniScale(iniPath, "GPU_ClockScalingValue", "1", "Invalid GPU Clock Scaling in INI file");
}

int IniGetGpuNv315Enable(const char* iniPath) { return IniInt(iniPath, SECTION_GPU, "GPU_Nv315EnableValue", 0); }

void IniGetGpuNv315Scaling(const char* iniPath, float* value) {
  if (value) *value = IniScale(iniPath, "GPU_Nv315ScalingValue", "1.3", "Invalid Nv315 Clock Scaling in INI file");
}

int IniGetRefinementsOff(const char* iniPath) {
  // Any nonzero key sets its bit: WindowScanOff=1 and LnaDecisionsOff=5 give 1 | 4 = 5.
  return (IniInt(iniPath, SECTION_REFINEMENTS_OFF, "WindowScanOff", 0) ? OVN_REFINE_SCAN_OFF : 0) |
         (IniInt(iniPath, SECTION_REFINEMENTS_OFF, "CciSuppressionOff", 0) ? OVN_REFINE_CCI_OFF : 0) |
         (IniInt(iniPath, SECTION_REFINEMENTS_OFF, "LnaDecisionsOff", 0) ? OVN_REFINE_LNA_OFF : 0);
}

void IniSetGpuOffload(const char* iniPath, int value) {
  if (!iniPath) return;
  char text[16];
  // The longest int, "-2147483648", needs 12 characters with its terminator and fits.
  snprintf(text, sizeof(text), "%1d", value);
  WritePrivateProfileStringA(SECTION_GPU, "GPU_OffloadValue", text, iniPath);
}

void IniSetGpuClockScaling(const char* iniPath, float value) {
  if (!iniPath) return;
  char text[64];
  // Only two decimals are kept: 1.256 is stored as "1.26", so a later read can differ from the
  // value set.
  snprintf(text, sizeof(text), "%0.2f", value);
  WritePrivateProfileStringA(SECTION_GPU, "GPU_ClockScalingValue", text, iniPath);
}

void DemodDebugHook(void) {}
