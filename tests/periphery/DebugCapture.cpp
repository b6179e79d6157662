#include "DebugCapture.h"

#include <windows.h>

#include <mutex>

namespace {

const DWORD kPrintWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

std::mutex g_lock;
std::string g_text;

LONG CALLBACK OnException(EXCEPTION_POINTERS* e) {
  const EXCEPTION_RECORD* r = e->ExceptionRecord;
  if ((r->ExceptionCode != DBG_PRINTEXCEPTION_C && r->ExceptionCode != kPrintWide) || r->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  std::lock_guard<std::mutex> g(g_lock);
  if (r->ExceptionCode == DBG_PRINTEXCEPTION_C) {
    g_text += reinterpret_cast<const char*>(r->ExceptionInformation[1]);
  } else {
    for (const wchar_t* w = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]); *w; ++w)
      g_text += (char)*w;
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

DebugCapture::DebugCapture() : handler_(AddVectoredExceptionHandler(1, OnException)) { Clear(); }

DebugCapture::~DebugCapture() { RemoveVectoredExceptionHandler(handler_); }

std::string DebugCapture::Text() const {
  std::lock_guard<std::mutex> g(g_lock);
  return g_text;
}

bool DebugCapture::WaitFor(const std::string& piece, unsigned timeoutMs) const {
  DWORD start = GetTickCount();
  while (Text().find(piece) == std::string::npos) {
    if (GetTickCount() - start >= timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

void DebugCapture::Clear() {
  std::lock_guard<std::mutex> g(g_lock);
  g_text.clear();
}
