#include "FilterLog.h"

#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

namespace {
const int kMaxLine = 255;
}

void FilterLog(const wchar_t* format, ...) {
  wchar_t line[kMaxLine + 1];
  va_list args;
  va_start(args, format);
  // Room for the newline that ends every line; a longer text is cut.
  int n = _vsnwprintf(line, kMaxLine - 1, format, args);
  va_end(args);
  if (n < 0 || n > kMaxLine - 1) n = kMaxLine - 1;
  line[n] = L'\n';
  line[n + 1] = 0;
  OutputDebugStringW(line);
}
