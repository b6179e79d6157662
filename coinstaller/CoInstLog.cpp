/*
 * Puts the prefix before each text in a fixed 512-byte buffer and hands it to the debugger; text
 * beyond 498 characters is cut.
 */
#include "CoInstLog.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>

namespace {
const char kPrefix[] = "bwxQ5CoInst: ";
}

void CoInstLog(const char* text) {
  char line[512];
  snprintf(line, sizeof line, "%s%s", kPrefix, text);
  OutputDebugStringA(line);
}

void CoInstLogf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  CoInstLog(text);
}
