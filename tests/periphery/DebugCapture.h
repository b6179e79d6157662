// Debugger output of this process (OutputDebugString from any thread), caught before it reaches a
// debugger: a vectored exception handler takes the debug-print exceptions while a capture lives.
#pragma once
#include <string>

class DebugCapture {
 public:
  DebugCapture();
  ~DebugCapture();
  // Everything written so far, in order.
  std::string Text() const;
  // True once text holds the given piece, waited for up to timeoutMs.
  bool WaitFor(const std::string& piece, unsigned timeoutMs) const;
  void Clear();

 private:
  void* handler_;
};
