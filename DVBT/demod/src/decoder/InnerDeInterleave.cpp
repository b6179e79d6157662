/*
 * Chooses a table library from the decoder parameters, loads it on a separate thread and publishes
 * its two tables in one process-wide set. The init call returns while loading goes on; its caller
 * waits for the thread handle to be signalled and then reads the load result. Since there is one
 * name buffer and one table set, loads must not overlap.
 */
#include "InnerDeInterleave.h"

#include <stdio.h>
#include <string.h>

#include "ChanDecBlock.h"
#include "OvnLog.h"
#include "TableLibrary.h"

BitDlvTableSet g_bitDlv;
volatile LONG DecoderLoadResult;

namespace {

typedef void (*GetLutPtrsFn)(uint16_t** even, uint16_t** odd, void** third, void** fourth);

// Static because the loading thread still reads it after the init call has returned.
char g_bitDlvName[BITDLV_NAME_CHARS];

const char* const kModeNames[] = {"", "2k", "8k"};
const char* const kConstellationNames[] = {"", "qpsk", "16qam", "64qam"};
const char* const kRateNames[] = {"", "1over2", "2over3", "3over4", "5over6", "7over8"};

void Unload() {
  if (g_bitDlv.library) FreeLibrary(g_bitDlv.library);
  g_bitDlv.library = NULL;
}

void Append(const char* text) { strncat(g_bitDlvName, text, sizeof g_bitDlvName - strlen(g_bitDlvName) - 1); }

}  // namespace

int InnerDeInterleaveInit(ChanDecBlock* chd, HANDLE* loadThread) {
  *loadThread = NULL;
  // These ranges also keep the indexes into the name arrays within bounds, where entry 0 is only a
  // filler.
  if (chd->mode < 1 || chd->mode > 2 || chd->modulation < 1 || chd->modulation > 3 || chd->hpRate < 1 ||
      chd->hpRate > 5)
    return -1;
  g_bitDlv.mode = chd->mode;
  g_bitDlv.modulation = chd->modulation;
  g_bitDlv.hpRate = chd->hpRate;
  g_bitDlv.lpSelect = chd->lpSelect;
  snprintf(g_bitDlvName, sizeof g_bitDlvName, "BitDlv");
  // The previous library is freed here, so its tables must no longer be in use when a new load
  // starts.
  Unload();
  if (!chd->lpSelect) {
    chd->lpSoftBitsPerSymbol = 0;
    // Modulation 1, 2 or 3 means 2, 4 or 6 bits per carrier; 8k with 64qam gives 6048 x 6 = 36288.
    g_bitDlv.bitsPerSymbol = (chd->mode == 1 ? 1512 : 6048) * 2 * chd->modulation;
    Append(kModeNames[chd->mode]);
    Append("_");
    Append(kConstellationNames[chd->modulation]);
    Append("_");
    if (chd->hpDepuncture) {
      // With depuncturing on, the 1over2 library is named whatever the code rate.
      chd->softBitsPerSymbol = g_bitDlv.bitsPerSymbol;
      Append(kRateNames[1]);
    } else {
      // With hpK 3, hpN 4 and 36288 bits this is 36288 / 4 x 3 x 2 = 54432.
      chd->softBitsPerSymbol = g_bitDlv.bitsPerSymbol / chd->hpN * chd->hpK * 2;
      Append(kRateNames[chd->hpRate]);
    }
  }
  // Cleared before the thread exists, so that the result of an earlier load is not taken for this
  // one.
  InterlockedExchange(&DecoderLoadResult, 0);
  LogInfo("Creating DecoderLoad Thread ");
  // Created suspended so that the priority is set before the routine starts to run.
  HANDLE thread = CreateThread(NULL, 0, DecoderLoadThread, g_bitDlvName, CREATE_SUSPENDED, NULL);
  if (!thread) return -1;
  if (!SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL))
    LogError("Error: %s (%d): failed to set decoder load thread to time critical, err = %d", __FILE__, __LINE__,
             (int)GetLastError());
  if (ResumeThread(thread) == (DWORD)-1)
    LogError("Error: %s (%d): failed to restart decoder load thread, err = %d", __FILE__, __LINE__,
             (int)GetLastError());
  *loadThread = thread;
  return 0;
}

DWORD WINAPI DecoderLoadThread(LPVOID arg) {
  // This copy, cut to 50 characters, serves the log messages only; the load uses the full name.
  char name[51];
  snprintf(name, sizeof name, "%s", static_cast<const char*>(arg));
  LogInfo("DLL %s.dll - Begin loading", name);
  FARPROC entry = NULL;
  SetLastError(0);
  HMODULE library = DemodLoadTableLibrary(static_cast<const char*>(arg), "getLutPtrs", &entry);
  LONG result = -1;
  if (!library) {
    const DWORD error = GetLastError();
    if (error == ERROR_PROC_NOT_FOUND)
      LogInfo("getLutPtrs() not found in DLL %s.dll", name);
    else
      LogInfo("DLL %s.dll NOT FOUND, Error = %d", name, (int)error);
  } else {
    uint16_t *even = NULL, *odd = NULL;
    void *third = NULL, *fourth = NULL;
    reinterpret_cast<GetLutPtrsFn>(reinterpret_cast<void*>(entry))(&even, &odd, &third, &fourth);
    g_bitDlv.library = library;
    g_bitDlv.evenTable = even;
    g_bitDlv.oddTable = odd;
    g_bitDlv.extra[0] = third;
    g_bitDlv.extra[1] = fourth;
    LogInfo("DLL %s.dll - Load Complete", name);
    result = 1;
  }
  // Published last, so that a reader who sees 1 also finds the table pointers filled in.
  InterlockedExchange(&DecoderLoadResult, result);
  return result == 1 ? 0 : (DWORD)-1;
}

void InnerDeInterleaveExit() {
  g_bitDlv.mode = g_bitDlv.modulation = g_bitDlv.hpRate = g_bitDlv.lpSelect = 0;
  Unload();
  // The pointers came from the library just freed, so they are dropped with it.
  g_bitDlv.evenTable = g_bitDlv.oddTable = NULL;
  g_bitDlv.extra[0] = g_bitDlv.extra[1] = NULL;
}
