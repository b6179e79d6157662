/*
 * Wraps the system's filter graph for the tests and adds polling and file helpers. The constructor
 * leaves a null pointer where an interface can't be had, so a test checks ok() before the other
 * calls, which use the pointers unchecked.
 */
#include "TestGraph.h"

#include <uuids.h>
#include <vfwmsgs.h>

TestGraph::TestGraph() {
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              reinterpret_cast<void**>(&m_builder))))
    m_builder = nullptr;
  if (m_builder && FAILED(m_builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control))))
    m_control = nullptr;
}

TestGraph::~TestGraph() {
  if (m_control) {
    // Streaming stops before the graph's references go.
    m_control->Stop();
    m_control->Release();
  }
  if (m_builder) m_builder->Release();
}

HRESULT TestGraph::Add(IBaseFilter* filter, const wchar_t* name) { return m_builder->AddFilter(filter, name); }

HRESULT TestGraph::Remove(IBaseFilter* filter) { return m_builder->RemoveFilter(filter); }

HRESULT TestGraph::Connect(IBaseFilter* from, const wchar_t* outPin, IBaseFilter* to, const wchar_t* inPin) {
  IPin* out = FindPinByName(from, outPin);
  IPin* in = FindPinByName(to, inPin);
  // A missing pin gives VFW_E_NOT_FOUND; whichever pin was found is still released below.
  HRESULT hr = out && in ? m_builder->ConnectDirect(out, in, nullptr) : VFW_E_NOT_FOUND;
  if (out) out->Release();
  if (in) in->Release();
  return hr;
}

IPin* FindPinByName(IBaseFilter* filter, const wchar_t* name) {
  IPin* pin = nullptr;
  return SUCCEEDED(filter->FindPin(name, &pin)) ? pin : nullptr;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!condition()) {
    // The unsigned difference stays right when the tick count wraps. The last call catches a
    // condition that came true during the final sleep.
    if (GetTickCount() - start > timeoutMs) return condition();
    Sleep(5);
  }
  return true;
}

std::wstring TempFilePath(const wchar_t* stem) {
  static volatile LONG counter = 0;
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // The process id separates parallel test processes, the counter the calls within one. No file is
  // created here.
  return std::wstring(dir) + stem + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(InterlockedIncrement(&counter)) + L".bin";
}

std::string ReadWholeFile(const std::wstring& path) {
  std::string data;
  // Sharing for writing lets the journal be read while the demodulator has it open to append.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return data;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n) data.append(buffer, n);
  CloseHandle(file);
  return data;
}
