// A real filter graph (the system's filter graph manager) for the tests, and small helpers.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <control.h>

#include <functional>
#include <string>

class TestGraph {
 public:
  TestGraph();
  ~TestGraph();  // stops the graph and releases it
  TestGraph(const TestGraph&) = delete;
  TestGraph& operator=(const TestGraph&) = delete;

  bool ok() const { return m_builder && m_control; }
  HRESULT Add(IBaseFilter* filter, const wchar_t* name);
  HRESULT Remove(IBaseFilter* filter);
  // Connects a pin of one filter directly to a pin of another, the type left to the pins.
  HRESULT Connect(IBaseFilter* from, const wchar_t* outPin, IBaseFilter* to, const wchar_t* inPin);
  HRESULT Run() { return m_control->Run(); }
  HRESULT Pause() { return m_control->Pause(); }
  HRESULT Stop() { return m_control->Stop(); }
  IGraphBuilder* builder() const { return m_builder; }

 private:
  IGraphBuilder* m_builder = nullptr;
  IMediaControl* m_control = nullptr;
};

// The pin of that name (a reference the caller releases), or null.
IPin* FindPinByName(IBaseFilter* filter, const wchar_t* name);
// Polls the condition until it holds or the time is up; the last answer.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);
// A fresh file name in the temporary folder.
std::wstring TempFilePath(const wchar_t* stem);
// The whole file, or empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
