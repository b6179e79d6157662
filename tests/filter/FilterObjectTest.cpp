// The capture filter object from its library's class factory: pins only while in a graph, the
// interfaces it answers, its class, and pin references that keep it alive.
#include <gtest/gtest.h>
#include <windows.h>

#include <bdaiface.h>
#include <bdamedia.h>
#include <ks.h>
#include <vfwmsgs.h>

#include "ComScope.h"
#include "DebugOutputCapture.h"
#include "FilterLibrary.h"
#include "TestGraph.h"

namespace {

// Lists the pins in enumeration order. A pin whose information can't be read is left out of both
// lists, so names[i] and dirs[i] describe the same pin. No pins and a failed enumeration both give
// an empty list.
std::vector<std::wstring> PinNames(IBaseFilter* filter, std::vector<PIN_DIRECTION>* dirs = nullptr) {
  std::vector<std::wstring> names;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return names;
  IPin* pin = nullptr;
  // Compared with S_OK because the end is reported as S_FALSE, which SUCCEEDED would accept, and
  // the loop would not end.
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_INFO info;
    if (SUCCEEDED(pin->QueryPinInfo(&info))) {
      names.push_back(info.achName);
      if (dirs) dirs->push_back(info.dir);
      // QueryPinInfo adds a reference to the filter it reports. Keeping it would hold the filter
      // alive and upset the lifetime test below.
      info.pFilter->Release();
    }
    pin->Release();
  }
  pins->Release();
  return names;
}

bool Has(IUnknown* object, REFIID iid) {
  IUnknown* p = nullptr;
  if (FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&p))) || !p) return false;
  p->Release();
  return true;
}

// The order of the members matters: COM is initialised before the filter is created and, since
// members are destroyed in reverse, outlives the log capture, which in turn is in place before the
// filter can log anything.
struct BdaFilter : ::testing::Test {
  ComScope com;
  DebugOutputCapture log;
  IBaseFilter* filter = CreateBdaFilter();
  void SetUp() override { ASSERT_NE(filter, nullptr); }
  void TearDown() override {
    // Null when creation failed or when a test has already released the filter itself.
    if (filter) filter->Release();
  }
};

// The signal and demodulator interfaces depend on the pins, so they must be refused while there
// are none. The topology side answers from the start.
TEST_F(BdaFilter, OutsideAGraphItHasNoPinsAndOnlyItsTopologyInterfaces) {
  EXPECT_TRUE(PinNames(filter).empty());
  EXPECT_FALSE(Has(filter, IID_IBDA_SignalStatistics));
  EXPECT_FALSE(Has(filter, IID_IBDA_DigitalDemodulator));
  EXPECT_TRUE(Has(filter, IID_IBDA_Topology));
  EXPECT_TRUE(Has(filter, IID_IBDA_DeviceControl));
  EXPECT_TRUE(Has(filter, IID_IBDA_VoidTransform));
  EXPECT_TRUE(Has(filter, IID_IAMovieSetup));

  IAMFilterMiscFlags* flags = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)), S_OK);
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
  flags->Release();

  // The filter's property set is the topology's.
  IKsPropertySet* props = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props)), S_OK);
  DWORD support = 0;
  EXPECT_EQ(props->QuerySupported(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, &support), S_OK);
  EXPECT_EQ(props->QuerySupported(KSPROPSETID_BdaSignalStats, 0, &support), E_PROP_SET_UNSUPPORTED);
  props->Release();

  // One identity, whichever interface it is asked through.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  IBDA_Topology* topology = nullptr;
  ASSERT_EQ(filter->QueryInterface(IID_IBDA_Topology, reinterpret_cast<void**>(&topology)), S_OK);
  ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(topology->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  // COM requires the same IUnknown pointer through each interface of an object; callers compare
  // these pointers to tell whether two interfaces belong to one object.
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
  topology->Release();

  CLSID clsid;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kBdaFilterClsid);
  EXPECT_EQ(filter->GetClassID(nullptr), E_POINTER);
}

TEST_F(BdaFilter, JoiningAGraphMakesAntennaAndTsOutAndLeavingTakesThem) {
  TestGraph graph;
  ASSERT_TRUE(graph.ok());
  // The second round shows that leaving the graph does not use the filter up: joining again brings
  // both pins and their interfaces back.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(graph.Add(filter, L"Tuner"), S_OK);
    std::vector<PIN_DIRECTION> dirs;
    std::vector<std::wstring> names = PinNames(filter, &dirs);
    ASSERT_EQ(names.size(), 2u) << "round " << round;
    EXPECT_EQ(names[0], L"Antenna");
    EXPECT_EQ(dirs[0], PINDIR_INPUT);
    EXPECT_EQ(names[1], L"TS Out");
    EXPECT_EQ(dirs[1], PINDIR_OUTPUT);
    IPin* pin = nullptr;
    EXPECT_EQ(filter->FindPin(L"Nothing", &pin), VFW_E_NOT_FOUND);
    EXPECT_TRUE(Has(filter, IID_IBDA_SignalStatistics));
    EXPECT_TRUE(Has(filter, IID_IBDA_FrequencyFilter));
    EXPECT_TRUE(Has(filter, IID_IBDA_LNBInfo));
    EXPECT_TRUE(Has(filter, IID_IBDA_DigitalDemodulator));
    EXPECT_TRUE(Has(filter, IID_IBDA_AutoDemodulate));
    ASSERT_EQ(graph.Remove(filter), S_OK);
    EXPECT_TRUE(PinNames(filter).empty());
    EXPECT_FALSE(Has(filter, IID_IBDA_SignalStatistics));
  }
}

TEST_F(BdaFilter, StopWithoutALibraryOnlyLogsAndSucceeds) {
  EXPECT_EQ(filter->Stop(), S_OK);
  EXPECT_EQ(log.Count("CBDAFilter::Stop()"), 1);
  EXPECT_EQ(log.Count("Freeing demod dll"), 0);
}

// Gives up the references in turn (graph, filter, output pin, statistics) and asks the library
// after each later step whether it could unload, which shows that a reference on a pin counts for
// the whole filter.
TEST_F(BdaFilter, APinReferenceKeepsTheFilterAliveUntilReleased) {
  IPin* out = nullptr;
  IBDA_SignalStatistics* stats = nullptr;
  {
    // The graph lives in this inner block so that its reference to the filter is gone before the
    // test drops its own.
    TestGraph graph;
    ASSERT_EQ(graph.Add(filter, L"Tuner"), S_OK);
    ASSERT_EQ(filter->FindPin(L"TS Out", &out), S_OK);
    IPin* antenna = nullptr;
    ASSERT_EQ(filter->FindPin(L"Antenna", &antenna), S_OK);
    ASSERT_EQ(antenna->QueryInterface(IID_IBDA_SignalStatistics, reinterpret_cast<void**>(&stats)), S_OK);
    antenna->Release();
  }
  filter->Release();
  // Cleared so that TearDown does not release it a second time.
  filter = nullptr;
  EXPECT_EQ(BdaFilterCanUnloadNow(), S_FALSE);
  // The pins still answer, and through them their filter.
  PIN_INFO info;
  ASSERT_EQ(out->QueryPinInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"TS Out");
  CLSID clsid;
  EXPECT_EQ(info.pFilter->GetClassID(&clsid), S_OK);
  info.pFilter->Release();
  LONG sampleTime = 0;
  EXPECT_EQ(stats->get_SampleTime(&sampleTime), S_OK);
  EXPECT_EQ(sampleTime, 20);
  out->Release();
  // The statistics interface, obtained from the antenna pin, is now the one reference left, and it
  // still has to hold the library.
  EXPECT_EQ(BdaFilterCanUnloadNow(), S_FALSE);
  stats->Release();
  EXPECT_EQ(BdaFilterCanUnloadNow(), S_OK);
}

}  // namespace
