/*
 * Records debug output by catching the exceptions that OutputDebugString raises. The vectored
 * handler reaches the live object through g_capture and hands it narrow text, on whichever thread
 * made the call. One critical section guards the stored lines, and the counting methods work on a
 * copy taken under it.
 */
#include "DebugOutputCapture.h"

namespace {

DebugOutputCapture* volatile g_capture = nullptr;

#ifndef DBG_PRINTEXCEPTION_WIDE_C
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif

// OutputDebugString raises an exception a debugger would take; taking it here ends the call.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  DebugOutputCapture* capture = g_capture;
  // The text pointer is the second exception parameter, so a record with fewer than two is passed
  // on.
  if (!capture || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  if (record->ExceptionCode == DBG_PRINTEXCEPTION_C) {
    capture->Add(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (record->ExceptionCode == static_cast<DWORD>(DBG_PRINTEXCEPTION_WIDE_C)) {
    const wchar_t* wide = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
    char text[1024];
    // A failed conversion, such as text too long for the buffer, is recorded as an empty line.
    if (!WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr)) text[0] = 0;
    text[sizeof text - 1] = 0;
    capture->Add(text);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() {
  InitializeCriticalSection(&m_lock);
  // Set before the handler is registered, so that the handler finds the object from its first
  // call.
  g_capture = this;
  m_handler = AddVectoredExceptionHandler(1, OnException);
}

DebugOutputCapture::~DebugOutputCapture() {
  // The handler goes first, while the pointer and the lock it uses still exist.
  RemoveVectoredExceptionHandler(m_handler);
  g_capture = nullptr;
  DeleteCriticalSection(&m_lock);
}

void DebugOutputCapture::Add(const char* text) {
  // Null text becomes an empty line, and "locked\r\n" is stored as "locked".
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  EnterCriticalSection(&m_lock);
  m_lines.push_back(line);
  LeaveCriticalSection(&m_lock);
}

std::vector<std::string> DebugOutputCapture::Lines() {
  EnterCriticalSection(&m_lock);
  std::vector<std::string> copy = m_lines;
  LeaveCriticalSection(&m_lock);
  return copy;
}

int DebugOutputCapture::Count(const std::string& text) {
  int n = 0;
  for (const std::string& line : Lines()) n += line == text;
  return n;
}

int DebugOutputCapture::CountStartingWith(const std::string& prefix) {
  int n = 0;
  // A line shorter than the prefix compares unequal; an empty prefix matches every line.
  for (const std::string& line : Lines()) n += line.compare(0, prefix.size(), prefix) == 0;
  return n;
}

void DebugOutputCapture::Clear() {
  EnterCriticalSection(&m_lock);
  m_lines.clear();
  LeaveCriticalSection(&m_lock);
}
