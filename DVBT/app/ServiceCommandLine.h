// Kestrelsvc's command line: the role it runs in, and the bounded command-line formatting used to
// start the server process.
#pragma once

#include <stddef.h>

enum ServiceRunMode {
  SVC_MODE_SERVICE = 0,    // no argument, or anything not listed: the Windows service
  SVC_MODE_SERVER = 1,     // "-startprocess": the server process
  SVC_MODE_INSTALL = 2,    // "-install"
  SVC_MODE_UNINSTALL = 3,  // "-uninstall"
};

// The whole tail is compared, ignoring case.
ServiceRunMode ParseServiceMode(const char* commandTail);

#define SVC_COMMAND_LINE_CHARS 520
// Formats into buffer (SVC_COMMAND_LINE_CHARS); false, with buffer emptied, when the result would
// not fit: a cut command line is never run.
bool FormatCommandLine(char* buffer, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
