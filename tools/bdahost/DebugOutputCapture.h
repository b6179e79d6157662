// Collects the debugger-output lines this process writes (OutputDebugString), as a debugger
// would see them, so that a test or a test host can read what the filter logged.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class DebugOutputCapture {
 public:
  // One capture at a time per process; it sees every thread's lines.
  DebugOutputCapture();
  ~DebugOutputCapture();
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  // The lines so far, without their line ends.
  std::vector<std::string> Lines();
  // How many lines equal text / start with prefix.
  int Count(const std::string& text);
  int CountStartingWith(const std::string& prefix);
  void Clear();

  // Called for every line; used by the exception handler.
  void Add(const char* text);

 private:
  CRITICAL_SECTION m_lock;
  PVOID m_handler;
  std::vector<std::string> m_lines;
};
