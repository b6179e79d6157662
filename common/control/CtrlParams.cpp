// The control block: defaults, INI settings, reserved controls and reserved information.
#include <stdio.h>
#include <string.h>

#include "CtrlRecord.h"
#include "DVBTAPI.h"
#include "OvnIni.h"
#include "OvnLog.h"

namespace {

void CopyText(char* field, const char* text) {
  // Plain text, at most 127 characters and the terminator; never used as a format.
  memcpy(field, text, 127);
  field[127] = '\0';
}

// A bare file name: no folder, no drive, not "." or "..".
bool IsBareFileName(const char* name) {
  if (!name[0] || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return strpbrk(name, "\\/:") == NULL;
}

// Type 6: the ATE name also names the two log files, inside the log folder.
void SetAteFileName(const char* text) {
  char name[128];
  CopyText(name, text);
  if (!IsBareFileName(name)) {
    CTRL_ERROR("CTRL: SendReservedControl(): ATE file name '%s' refused, only a bare file name is accepted", name);
    return;
  }
  memcpy(g_ctrl.control.ateFileName, name, sizeof name);
  char folder[MAX_PATH];
  OvnReadLogFolder(g_ctrl.iniPath, folder, sizeof folder);
  const char* sep = folder[0] ? "\\" : "";
  char coarse[MAX_PATH], fine[MAX_PATH];
  snprintf(coarse, sizeof coarse, "%s%s%s_Coarse.txt", folder, sep, name);
  snprintf(fine, sizeof fine, "%s%s%s_Fine.txt", folder, sep, name);
  LogFlush();
  LogSetFilePath(0, coarse);
  LogSetFilePath(1, fine);
  LogFlush();
}

void ApplyReservedControl(const ReservedControlRecord* r) {
  DemodControlBlock& b = g_ctrl.control;
  switch (r->type) {
    case 0: b.berResetRequest = 1; break;
    case 1: CopyText(b.txParams, r->txParams); break;
    case 2: CTRL_ERROR("CTRL: SendReservedControl(): CCI_PARAMS, not implemented"); break;
    case 3: b.viewerSource = r->viewerSource; break;
    case 4: b.reservedA = r->reservedA; break;
    case 5: b.rsFerThreshold = r->rsFerThreshold; break;
    case 6: SetAteFileName(r->ateFileName); break;
    case 7: CopyText(b.searchText, r->searchText); break;
    case 8: b.debuggerOutput = r->debuggerOutput; break;
    case 9: b.viewerEnabled = r->viewerEnabled; break;
    case 10: b.adaptiveDecoding = r->adaptiveDecoding; break;
    case 11: b.reservedB = r->reservedB; break;
    case 12: b.decoderOption = r->decoderOption; break;
    case 13:
      if (b.gpuOffloadAllowed != r->gpuOffloadAllowed) {
        b.gpuOffloadAllowed = r->gpuOffloadAllowed;
        IniSetGpuOffload(g_ctrl.iniPath, b.gpuOffloadAllowed);
        if (g_ctrl.state == STATE_ACQUISITION || g_ctrl.state == STATE_RUN) g_ctrl.bRestartDemod = 1;
      }
      break;
    case 14: b.gpuSmCount = r->gpuSmCount; break;
    case 15:
      b.gpuClockScaling = r->gpuClockScaling;
      IniSetGpuClockScaling(g_ctrl.iniPath, b.gpuClockScaling);
      break;
    case 16: b.reservedC = r->reservedC; break;
    case 17: b.reservedD = r->reservedD; break;
    case 18: b.reservedE = r->reservedE; break;
    case 19: b.reservedF = r->reservedF; break;
    case 20: b.acqWindowHz = r->acqWindowHz; break;
    case 22: b.gainSetpointMv = r->gainSetpointMv; break;
    case 23: b.decodingDisabled = r->decodingDisabled; break;
    default: break;  // 21 and above 23: nothing
  }
}

}  // namespace

void CtrlSetControlDefaults(DemodControlBlock* b) {
  b->type = 0;
  b->txParams[0] = b->ateFileName[0] = b->searchText[0] = '\0';
  b->viewerSource = 0;
  b->reservedA = 4;
  b->rsFerThreshold = 0.001f;
  b->decoderOption = -1;
  b->berResetRequest = 0;
  b->viewerEnabled = 0;
  b->debuggerOutput = 0;
  b->adaptiveDecoding = 1;
  b->reservedB = 0;
  b->gpuOffloadAllowed = 1;
  b->gpuSmCount = 0;
  b->gpuClockScaling = 1.0f;
  b->gpuNv315Allowed = 0;
  b->gpuNv315Scaling = 1.3f;
  b->control11Flag = 0;
  b->reservedC = 12;
  b->reservedD = 400;
  b->reservedE = 4.0f;
  b->reservedF = 40;
  b->acqWindowHz = 400000;
  b->gainSetpointMv = 100;
  b->decodingDisabled = 0;
}

void CtrlLoadIniSettings() {
  const char* ini = g_ctrl.iniPath;
  DemodControlBlock& b = g_ctrl.control;
  g_ctrl.ateEnabled = IniGetAteValue(ini) ? 1 : 0;
  LogTrace(g_ctrl.ateEnabled ? "CTRL: ATE Enabled" : "CTRL: ATE Disabled");
  b.viewerEnabled = IniGetViewerValue(ini);
  LogTrace(b.viewerEnabled ? "CTRL: Viewer Enabled" : "CTRL: Viewer Not Enabled");
  b.adaptiveDecoding = IniGetAdaptiveDecodeEnable(ini);
  LogTrace(b.adaptiveDecoding ? "CTRL: Adaptive Decoder Enabled" : "CTRL: Adaptive Decoder Disabled");
  b.decodingDisabled = IniGetDecodeDisabled(ini);
  LogTrace(b.decodingDisabled ? "CTRL: Decode Disabled" : "CTRL: Decode Enabled");
  b.gpuOffloadAllowed = IniGetGpuOffload(ini);
  LogTrace(b.gpuOffloadAllowed ? "CTRL: GPU Off-load Allowed" : "CTRL: GPU Off-load Prohibited");
  IniGetGpuSmCount(ini, &b.gpuSmCount);
  LogTrace("CTRL: GPU SM Count = %d", b.gpuSmCount);
  IniGetGpuClockScaling(ini, &b.gpuClockScaling);
  LogTrace("CTRL: GPU ClockScale = %f", b.gpuClockScaling);
  b.gpuNv315Allowed = IniGetGpuNv315Enable(ini);
  LogTrace(b.gpuNv315Allowed ? "CTRL: GPU NV 315 Off-load Allowed" : "CTRL: GPU NV 315 Off-load Prohibited");
  IniGetGpuNv315Scaling(ini, &b.gpuNv315Scaling);
  LogTrace("CTRL: GPU NV 315 Scale = %f", b.gpuNv315Scaling);
}

void SendReservedControl(const ReservedControlRecord* rec) {
  if (!AcquireDemodMutex()) return;
  ApplyReservedControl(rec);
  ReleaseDemodMutex();
}

void CtrlSetFlagControl(const void* data) {
  if (!data) return;
  uint32_t word;
  memcpy(&word, data, sizeof word);
  if (!AcquireDemodMutex()) return;
  g_ctrl.control.control11Flag = word == 1 ? 1 : 0;
  ReleaseDemodMutex();
}

int OvnDemodGetControl(DemodControlBlock* out) {
  if (!out) {
    CTRL_ERROR("CTRL: OvnDemodGetControl(): NULL pointer");
    return 0;
  }
  if (!AcquireDemodMutex()) return 0;
  *out = g_ctrl.control;
  ReleaseDemodMutex();
  return 1;
}

// Asked for every symbol while the signal is degraded: one aligned word, written under the mutex
// and read without it.
int OvnDemodGetAte() {
  if (!g_ctrl.hDemodControlMutex) return 0;
  return __atomic_load_n(&g_ctrl.ateEnabled, __ATOMIC_ACQUIRE);
}

int OvnDemodGetAteFileName(char* out, size_t length) {
  if (!out || length == 0) return 0;
  if (!AcquireDemodMutex()) return 0;
  const char* name = g_ctrl.control.ateFileName;
  int found = name[0] != '\0';
  if (found) snprintf(out, length, "%.127s", name);
  ReleaseDemodMutex();
  return found;
}

void OvnDemodGetReservedInfo(uint32_t command, int32_t* out) {
  if (!out) {
    CTRL_ERROR("CTRL: OvnDemodGetReservedInfo(): NULL pointer");
    return;
  }
  if (command != 0) {
    CTRL_ERROR("CTRL: OvnDemodGetReservedInfo(): unknown get info command: %d", (int)command);
    return;
  }
  if (!AcquireDemodMutex()) return;
  *out = g_ctrl.control.berResetRequest;
  g_ctrl.control.berResetRequest = 0;
  ReleaseDemodMutex();
}

namespace {

// The published record word by word, so that the writer and a reader may overlap: the sequence
// count tells the reader whether its copy is whole.
typedef uint32_t __attribute__((may_alias)) InfoWord;
const size_t kInfoWords = sizeof(ReservedInfoRecord) / sizeof(InfoWord);
static_assert(sizeof(ReservedInfoRecord) % sizeof(InfoWord) == 0, "the record is whole words");

void ReadPublishedInfo(ReservedInfoRecord* out) {
  const InfoWord* from = reinterpret_cast<const InfoWord*>(&g_ctrl.reservedInfo);
  InfoWord* to = reinterpret_cast<InfoWord*>(out);
  for (;;) {
    const LONG seq = __atomic_load_n(&g_ctrl.reservedInfoSeq, __ATOMIC_ACQUIRE);
    if (seq & 1) {
      Sleep(0);  // the Demod Process thread is in the middle of its copy
      continue;
    }
    for (size_t k = 0; k < kInfoWords; ++k) to[k] = __atomic_load_n(&from[k], __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (__atomic_load_n(&g_ctrl.reservedInfoSeq, __ATOMIC_RELAXED) == seq) return;
  }
}

}  // namespace

// Every pass of the Demod Process thread, its only writer: no mutex, the sequence count goes odd
// for the copy and even again after it.
void CtrlPublishReservedInfo(const ReservedInfoRecord* rec) {
  const LONG seq = __atomic_load_n(&g_ctrl.reservedInfoSeq, __ATOMIC_RELAXED);
  __atomic_store_n(&g_ctrl.reservedInfoSeq, seq + 1, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  const InfoWord* from = reinterpret_cast<const InfoWord*>(rec);
  InfoWord* to = reinterpret_cast<InfoWord*>(&g_ctrl.reservedInfo);
  for (size_t k = 0; k < kInfoWords; ++k) __atomic_store_n(&to[k], from[k], __ATOMIC_RELAXED);
  __atomic_store_n(&g_ctrl.reservedInfoSeq, seq + 2, __ATOMIC_RELEASE);
}

// GetInfo 7; the caller holds the mutex. The record comes from the Demod Process thread's last
// published snapshot, never from the live demodulator state.
void GetReservedInfo(ReservedInfoRecord* out) {
  switch (out->subId) {
    case 0: {
      // Offsets 48 to 59 and the layer information stay as the caller left them.
      ReservedInfoRecord snap;
      ReadPublishedInfo(&snap);
      memcpy(&out->status, &snap.status, offsetof(ReservedInfoRecord, untouched48) - offsetof(ReservedInfoRecord, status));
      memcpy(out->spurPower, snap.spurPower, offsetof(ReservedInfoRecord, layerInfo) - offsetof(ReservedInfoRecord, spurPower));
      break;
    }
    case 1: DemodGetLayerInfo(out); break;
    case 2: DemodGetLayerInfo2(out); break;
    default: CTRL_ERROR("CTRL: GetReservedInfo(): unknown get info command: %d", (int)out->subId); break;
  }
}
