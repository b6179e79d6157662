// The graph a television application builds around a BDA tuner: network provider, the tuner
// filter found in the BDA tuner category, and a sink writing the transport stream to a file.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <control.h>

#include <string>

#include "TsFileSink.h"

struct HostGraphOptions {
  std::wstring tunerName;     // friendly name in the BDA tuner category
  std::wstring providerName;  // the network provider's name in the graph
  GUID networkType = GUID_NULL;
  std::wstring outPath;
};

class HostGraph {
 public:
  HostGraph() = default;
  ~HostGraph();
  HostGraph(const HostGraph&) = delete;
  HostGraph& operator=(const HostGraph&) = delete;

  // Builds and connects the graph; on failure says why.
  bool Build(const HostGraphOptions& options, std::string* error);

  // Takes the tuner out of the graph and lets the graph go, keeping only the tuner.
  void Leave();
  bool InGraph() const { return m_graph != nullptr; }

  IBaseFilter* Tuner() const { return m_tuner; }
  CTsFileSink* Sink() const { return m_sink; }
  IMediaControl* Control() const { return m_control; }

 private:
  IGraphBuilder* m_graph = nullptr;
  IMediaControl* m_control = nullptr;
  IBaseFilter* m_provider = nullptr;
  IBaseFilter* m_tuner = nullptr;
  CTsFileSink* m_sink = nullptr;
};
