// Raw USB sample dump set-up from the INI file's "DumpUSB" section. Settings that cannot be used
// are logged and the tuner runs without a dump: the process may be the television application.
#include "OvnIni.h"
#include "OvnLog.h"
#include "ovn_sta.h"
#include <stdio.h>

namespace {
// Samples per USB packet and the sample factor of a standard; false when it cannot be dumped.
bool DumpGeometry(DemodStandard standard, uint32_t* samplesPerPacket, int32_t* factor) {
  switch (standard) {
    case DEMOD_STANDARD_DVBT: *samplesPerPacket = 384; *factor = 1; return true;
    case DEMOD_STANDARD_FM: *samplesPerPacket = 336; *factor = 1; return true;
    case DEMOD_STANDARD_ISDBT:
    case DEMOD_STANDARD_ISDBT_1SEG: *samplesPerPacket = 504; *factor = 2; return true;
    default: return false;
  }
}
}  // namespace

int OvnInitUsbDump(DemodStandard standard, const char* iniPath) {
  if (!iniPath) return 0;
  char folder[OVN_PATH_CHARS];
  OvnReadLogFolder(iniPath, folder, sizeof(folder));
  char fileName[OVN_PATH_CHARS];
  GetPrivateProfileStringA(OVN_INI_SECTION_DUMP, "FileName", "", fileName, sizeof(fileName), iniPath);
  if (fileName[0] == '\0') return 0;
  int32_t symbolCount = (int32_t)GetPrivateProfileIntA(OVN_INI_SECTION_DUMP, "SymbolCount", 0, iniPath);
  int32_t n = (int32_t)GetPrivateProfileIntA(OVN_INI_SECTION_DUMP, "N", 0, iniPath);
  int32_t guardDiv = (int32_t)GetPrivateProfileIntA(OVN_INI_SECTION_DUMP, "GuardIntDiv", 0, iniPath);

  // The control layer accepts only a bare ATE file name, so the dump it names lies in the log
  // folder beside the two log files it names too.
  char path[OVN_PATH_CHARS * 2];
  char ateName[128];
  const char* separator = folder[0] ? "\\" : "";
  if (OvnDemodGetAteFileName(ateName, sizeof(ateName)))
    snprintf(path, sizeof(path), "%s%s%s_%s", folder, separator, ateName, fileName);
  else
    snprintf(path, sizeof(path), "%s%s%s", folder, separator, fileName);

  if (symbolCount == 0 || n == 0 || guardDiv == 0) {
    LogError("Error: %s (%d): Invalid Dump USB settings: SymbolCount %d, N %d, GaurdIntDiv %d", __FILE__, __LINE__,
             symbolCount, n, guardDiv);
    return 1;
  }
  uint32_t samplesPerPacket;
  int32_t factor;
  if (!DumpGeometry(standard, &samplesPerPacket, &factor)) {
    LogError("Error: %s (%d): Dump USB not supported for demod standard %d", __FILE__, __LINE__, (int)standard);
    return 1;
  }
  uint32_t samples = (uint32_t)((n + n / guardDiv) * symbolCount * factor);
  int32_t packetCount = (int32_t)(samples / samplesPerPacket);
  LogInfo("Enabling Dump USB: File '%s', SymbolCount %d, N %d, GaurdIntDiv %d, PacketCount %d", path, symbolCount, n,
          guardDiv, packetCount);
  if (ovn_sta_OpenDumpFile(path, packetCount, OvnDemodGetAte() == 0 ? 1 : 0) != 0) {
    LogError("Error: %s (%d): Failed to initialize smart tuner USB dump", __FILE__, __LINE__);
    return 1;
  }
  return 0;
}
