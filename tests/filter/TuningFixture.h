// The tuning logic wired to the scripted demodulator in this process, for any host.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "BDADeviceSettings.h"
#include "ComScope.h"
#include "DebugOutputCapture.h"
#include "DemodContext.h"
#include "MediaBuffer.h"
#include "NetworkProviderStandIn.h"
#include "TestGraph.h"
#include "TestInstall.h"

class TuningFixture : public ::testing::Test, public CDemodHost {
 public:
  ~TuningFixture() override;

  // New settings for the host, wired to the scripted demodulator and, unless told otherwise, to
  // the fixture's graph.
  void Make(const BdaHost& host, bool graphKnown = true);
  // A network provider stand-in of that network type, named as Media Center's, in the graph.
  CNetworkProviderStandIn* AddProvider(const GUID& networkType);
  // StartChanges, the puts as a network provider makes them, CommitChanges.
  HRESULT Commit(LONG khz, LONG bandwidth = 8, LONG multiplier = 1000);
  std::vector<std::string> Calls() const { return script.Calls(); }
  void ClearJournal() { script.Script(scriptLines); }
  void SetScript(const std::string& lines) {
    scriptLines = lines;
    script.Script(lines);
  }

  void Unload() override;

  ComScope com;
  TestGraph graph;
  CNetworkProviderStandIn* provider = nullptr;
  DemodScript script;
  std::string scriptLines;
  DebugOutputCapture log;
  CDemodContext context;
  CMediaBuffer buffer{CMediaBuffer::kDefaultCapacity};
  std::unique_ptr<CBDADeviceSettings> settings;
  HMODULE library = nullptr;
  int unloads = 0;
  // The library type the loader reports back (as Demod_Type would choose it); -1 keeps the one asked for.
  static int s_reportedType;

 private:
  static HMODULE Loader(CDemodContext* context, bool mediaCenterHost, int* type);
  static void OnStatus(uint32_t status, float* value, void* self);
  static void OnData(const char* data, size_t length, size_t reserved, void* self, uint32_t flag);
};
