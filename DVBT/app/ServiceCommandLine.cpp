/*
 * Maps the command tail to a run mode and builds command lines of bounded length.
 */
#include "ServiceCommandLine.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

ServiceRunMode ParseServiceMode(const char* commandTail) {
  if (!commandTail) return SVC_MODE_SERVICE;
  if (_stricmp(commandTail, "-install") == 0) return SVC_MODE_INSTALL;
  if (_stricmp(commandTail, "-uninstall") == 0) return SVC_MODE_UNINSTALL;
  if (_stricmp(commandTail, "-startprocess") == 0) return SVC_MODE_SERVER;
  return SVC_MODE_SERVICE;
}

bool FormatCommandLine(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, SVC_COMMAND_LINE_CHARS, format, args);
  va_end(args);
  // vsnprintf returns the length without the terminator, so with room for 520 characters the
  // longest result that fits is 519.
  if (n < 0 || n >= SVC_COMMAND_LINE_CHARS) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}
