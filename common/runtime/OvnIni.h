// The demodulator's INI settings: accessors for every key, and the logging and raw-dump set-up.
#pragma once
#include <stdint.h>
#include "OvnUtil.h"

#define OVN_INI_SECTION_LOG "Log"
#define OVN_INI_SECTION_DUMP "DumpUSB"
#define OVN_FINE_LIMIT_DEFAULT 2000

// Coarse and fine per-tune log files: switches, their file indices, and the fine file's limit.
struct LogSettings {
  int coarseSwitch;
  int coarseFile;     // always 0
  int fineSwitch;
  int fineFile;       // always 1
  uint32_t fineCount; // symbol records logged in this tune
  uint32_t fineLimit;
  uint64_t fineRingSize;
};

// Bits of the "Refinements Off Sect" switches: a receiver without the FFT-window scan, without the
// co-channel interference suppression or without the LNA threshold decisions, for comparing
// reception with and without each.
#define OVN_REFINE_SCAN_OFF 1
#define OVN_REFINE_CCI_OFF 2
#define OVN_REFINE_LNA_OFF 4

int IniGetAteValue(const char* iniPath);
int IniGetDecodeDisabled(const char* iniPath);
int IniGetViewerValue(const char* iniPath);
int IniGetAdaptiveDecodeEnable(const char* iniPath);
int IniGetGpuOffload(const char* iniPath);
void IniGetGpuSmCount(const char* iniPath, int* value);
void IniGetGpuClockScaling(const char* iniPath, float* value);
int IniGetGpuNv315Enable(const char* iniPath);
void IniGetGpuNv315Scaling(const char* iniPath, float* value);
// The OVN_REFINE_* bits of the keys WindowScanOff, CciSuppressionOff and LnaDecisionsOff (0 each).
int IniGetRefinementsOff(const char* iniPath);
void IniSetGpuOffload(const char* iniPath, int value);
void IniSetGpuClockScaling(const char* iniPath, float value);

// Sets up logging from the "Log" section: prefix "Ovn <standard> Demod", coarse and fine files.
int OvnInitLogging(LogSettings* settings, const char* standardName, const char* iniPath);
// Starts the smart tuner's raw sample dump when the "DumpUSB" section asks for one.
// 0 when no dump is asked for or it was started; 1 when the settings were refused (logged, no dump).
int OvnInitUsbDump(DemodStandard standard, const char* iniPath);

// The "Log"/Dir folder of the log files and the raw dump (default: the INI file's folder).
void OvnReadLogFolder(const char* iniPath, char* folder, size_t size);

// The control layer's ATE switch and ATE file name, read by the raw-dump set-up.
int OvnDemodGetAte(void);
int OvnDemodGetAteFileName(char* out, size_t length);

// A fixed point for a debugger breakpoint in the signal chain and control code; does nothing.
void DemodDebugHook(void);
