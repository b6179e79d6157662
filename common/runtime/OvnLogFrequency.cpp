// Per-tune log files: a new numbered set named after the tuned frequency, and the fine file's limit.
#include "OvnIni.h"
#include "OvnLog.h"
#include <stdio.h>

// Gives each tune its own set of log files and bounds the fine file within it. OvnSetLogFrequency
// opens the set and clears the record count; OvnCountSignal then counts up to the limit. Both act
// on the log through queued commands.
int g_ovnLastDebuggerLog = 0;

void OvnSetLogFrequency(LogSettings* settings, int frequencyHz, int debuggerLog) {
  if (!settings) return;
  if (debuggerLog != g_ovnLastDebuggerLog) {
    LogSetDebugger(debuggerLog);
    g_ovnLastDebuggerLog = debuggerLog;
    // Only a change of the debugger switch overrides the fine switch.
    settings->fineSwitch = debuggerLog;
  }
  char text[16] = "";
  // Whole units only: 474000000 gives "474MHz" and 1500000000 gives "001GHz". Zero or less leaves
  // the text empty.
  if (frequencyHz >= 1000000000)
    snprintf(text, sizeof(text), "%03dGHz", frequencyHz / 1000000000);
  else if (frequencyHz >= 1000000)
    snprintf(text, sizeof(text), "%03dMHz", frequencyHz / 1000000);
  else if (frequencyHz >= 1000)
    snprintf(text, sizeof(text), "%03dKHz", frequencyHz / 1000);
  else if (frequencyHz > 0)
    snprintf(text, sizeof(text), "%03dHz", frequencyHz);
  LogFlush();
  LogNewFileSet(text);
  LogEnableFile(settings->coarseFile, settings->coarseSwitch);
  LogEnableFile(settings->fineFile, settings->fineSwitch);
  LogFlush();
  settings->fineCount = 0;
}

void OvnCountSignal(LogSettings* settings) {
  if (!settings || settings->fineCount >= settings->fineLimit) return;
  // The limit acts once in a tune: with 2000, the 2000th record turns the file into a ring or
  // switches it off, and later calls return above.
  if (++settings->fineCount < settings->fineLimit) return;
  if (settings->fineRingSize != 0)
    LogSetFileWrap(settings->fineFile, settings->fineRingSize);
  else
    LogEnableFile(settings->fineFile, 0);
}
