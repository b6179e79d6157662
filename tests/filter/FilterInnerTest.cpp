// The filter's inner answers that no COM caller can reach directly: the pins' media-type lists and
// buffer sizing, the output pin's samples from the buffer, the DigiBestTV node functions and the
// network type found in the graph.
#include <gtest/gtest.h>
#include <windows.h>

#include <strmif.h>

#include <bdamedia.h>
#include <ks.h>
#include <uuids.h>

#include "BDAFilter.h"
#include "BDATSPin.h"
#include "BDATopology.h"
#include "BdaGuids.h"
#include "ComScope.h"
#include "DebugOutputCapture.h"
#include "NetworkProvider.h"
#include "NetworkProviderStandIn.h"
#include "TestGraph.h"
#include "TsFileSink.h"
#include "main.h"

namespace {

// An allocator that grants at most a given buffer size.
class CLimitedAllocator : public CSingleInterfaceObject<IMemAllocator> {
 public:
  // maxBuffer caps the granted buffer size, while result is what SetProperties returns whatever it
  // granted; the two are independent, so a short grant can still report success.
  CLimitedAllocator(long maxBuffer, HRESULT result) : CSingleInterfaceObject(L"Limited allocator"), m_max(maxBuffer), m_hr(result) {}
  // Records the request before capping the copy, so a test can see what was asked even where less
  // was granted: with a limit of 32768, a request for 65536 stays 65536 in asked and comes back as
  // 32768 in actual. Both structures are filled in even when m_hr is a failure.
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    asked = *request;
    *actual = *request;
    if (actual->cbBuffer > m_max) actual->cbBuffer = m_max;
    return m_hr;
  }
  // This and the methods below refuse, so buffer sizing can succeed here through SetProperties
  // alone.
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Decommit() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return E_NOTIMPL; }
  ALLOCATOR_PROPERTIES asked = {};

 private:
  long m_max;
  HRESULT m_hr;
};

// Constructs the filter with new instead of through a class factory, which gives the tests the C++
// object: its pins as CBasePin and its buffer, neither of which a COM interface pointer would
// offer.
struct InnerFilter : ::testing::Test {
  ComScope com;
  TestGraph graph;
  HRESULT hr = S_OK;
  CBDAFilter* filter = nullptr;
  void SetUp() override {
    LoadFilterResources(GetModuleHandleW(nullptr));
    filter = new CBDAFilter(nullptr, g_FilterClsid, &hr);
    // The fixture's own reference, which keeps the filter valid after the graph has dropped its
    // own. It is taken before the first assertion because TearDown also runs after a failed SetUp,
    // and releases it there.
    filter->AddRef();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(graph.Add(filter, L"Tuner"), S_OK);
  }
  void TearDown() override {
    // Streaming ends before the filter is taken out of the graph, and the fixture's reference goes
    // last, so the pointer is still good for both calls.
    graph.Stop();
    graph.Remove(filter);
    filter->Release();
  }
};

// Walks the type index over its edges on both pins: 0 gives the one type, 1 is past the end, which
// is a success code and not an error, and on the antenna pin -1 is an invalid argument.
// CheckMediaType is then tried with the listed type altered in one part at a time, to show which
// parts matter.
TEST_F(InnerFilter, PinsListTheirOneMediaTypeAndRefuseOthers) {
  CBasePin* antenna = filter->GetPin(0);
  CBasePin* out = filter->GetPin(1);
  ASSERT_TRUE(antenna && out);
  EXPECT_EQ(filter->GetPin(2), nullptr);
  CMediaType mt;
  EXPECT_EQ(antenna->GetMediaType(-1, &mt), E_INVALIDARG);
  EXPECT_EQ(antenna->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(antenna->GetMediaType(0, nullptr), E_POINTER);
  ASSERT_EQ(antenna->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, KSDATAFORMAT_TYPE_BDA_ANTENNA);
  EXPECT_EQ(mt.subtype, GUID_NULL);
  EXPECT_EQ(mt.formattype, GUID_NULL);
  EXPECT_TRUE(mt.bFixedSizeSamples);
  EXPECT_EQ(mt.lSampleSize, 1u);
  mt.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);  // any subtype of the antenna type
  EXPECT_EQ(antenna->CheckMediaType(&mt), S_OK);
  // The antenna pin ignores the subtype but not the major type, so a stream is refused.
  CMediaType stream(&MEDIATYPE_Stream);
  EXPECT_EQ(antenna->CheckMediaType(&stream), E_INVALIDARG);

  EXPECT_EQ(out->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(out->GetMediaType(0, nullptr), E_POINTER);
  ASSERT_EQ(out->GetMediaType(0, &mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
  EXPECT_EQ(mt.formattype, FORMAT_None);
  EXPECT_EQ(mt.lSampleSize, 1u);
  EXPECT_EQ(out->CheckMediaType(&mt), S_OK);
  // The major type is still the right one here. Unlike the antenna pin, the output pin insists on
  // the subtype as well, and GUID_NULL does not pass as a wildcard.
  mt.SetSubtype(&GUID_NULL);
  EXPECT_EQ(out->CheckMediaType(&mt), E_INVALIDARG);
}

// The antenna pin takes samples without being connected in this test; what a sample can change is
// the pin's current media type, which is compared before and after.
TEST_F(InnerFilter, AntennaSamplesOnlyCarryItsMediaType) {
  CBasePin* antenna = filter->GetPin(0);
  IMemInputPin* input = nullptr;
  ASSERT_EQ(antenna->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
  EXPECT_EQ(input->Receive(nullptr), E_POINTER);
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                             reinterpret_cast<void**>(&allocator)),
            S_OK);
  // One small buffer is enough, since the sample's type is what counts and its data is never
  // filled in. A memory allocator must have its properties set and be committed before GetBuffer
  // hands out a sample.
  ALLOCATOR_PROPERTIES want = {1, 188, 1, 0}, got;
  ASSERT_EQ(allocator->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(input->Receive(sample), S_OK);  // no type: taken unchanged
  // The pin has had no type so far, so GUID_NULL here proves that a sample without a type sets
  // none.
  EXPECT_EQ(antenna->CurrentMediaType().majortype, GUID_NULL);
  CMediaType carried(&KSDATAFORMAT_TYPE_BDA_ANTENNA);
  carried.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
  ASSERT_EQ(sample->SetMediaType(&carried), S_OK);
  EXPECT_EQ(input->Receive(sample), S_OK);
  EXPECT_EQ(antenna->CurrentMediaType().subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
  // The sample belongs to the allocator, so it is given back before the allocator is decommitted
  // and released.
  sample->Release();
  allocator->Decommit();
  allocator->Release();
  input->Release();
}

// Runs the output pin's buffer negotiation against allocators of differing generosity. The request
// must be the same each time, two buffers of 65536 bytes, whatever the outcome.
TEST_F(InnerFilter, OutputPinWantsTwo64KBuffersAndRefusesLess) {
  CBDATSPin* out = static_cast<CBDATSPin*>(filter->GetPin(1));
  struct Case {
    long grants;
    HRESULT sets, expected;
  };
  // An exact grant passes. A limit of 131072 lies above the request, so the grant remains 65536
  // and passes too. A limit of 32768 halves the buffer, which must fail although SetProperties
  // reported success. In the last case the size would do, but the allocator's own error has to
  // come back unchanged.
  const Case cases[] = {{65536, S_OK, S_OK}, {131072, S_OK, S_OK}, {32768, S_OK, E_FAIL}, {65536, E_OUTOFMEMORY, E_OUTOFMEMORY}};
  for (const Case& c : cases) {
    CLimitedAllocator* allocator = new CLimitedAllocator(c.grants, c.sets);
    allocator->AddRef();
    // Buffer count and size stay zero for the pin to fill in, while alignment and prefix are set
    // to values that must reach the allocator untouched.
    ALLOCATOR_PROPERTIES props = {};
    props.cbAlign = 4;
    props.cbPrefix = 8;
    EXPECT_EQ(out->DecideBufferSize(allocator, &props), c.expected) << c.grants;
    EXPECT_EQ(allocator->asked.cBuffers, 2);
    EXPECT_EQ(allocator->asked.cbBuffer, 65536);
    EXPECT_EQ(allocator->asked.cbAlign, 4);
    EXPECT_EQ(allocator->asked.cbPrefix, 8);
    EXPECT_EQ(out->DecideBufferSize(nullptr, &props), E_POINTER);
    EXPECT_EQ(out->DecideBufferSize(allocator, nullptr), E_POINTER);
    allocator->Release();
  }
}

// Follows the output pin's streaming from a filled buffer to an empty one: the waiting bytes come
// out promptly in a sample, and after that empty samples continue at a slow pace with rising
// times.
TEST_F(InnerFilter, SamplesCarryWhatIsBufferedAndKeepComingEmptyWhenNothingIs) {
  CTsFileSink* sink = new CTsFileSink(nullptr, &hr);
  sink->AddRef();
  ASSERT_EQ(graph.Add(sink, L"Sink"), S_OK);
  ASSERT_EQ(graph.Connect(filter, L"TS Out", sink, L"In"), S_OK);
  // More than a quarter of a 65536-byte sample (16384) but less than a whole one, so the bytes
  // must be sent without waiting for the sample to fill up.
  std::vector<uint8_t> data(20000, 0x47);
  // Written before the graph runs, so the data is already there when streaming starts and the time
  // measured below is the pin's own delay.
  filter->Buffer().forceWrite(data.data(), data.size());
  DWORD t0 = GetTickCount();
  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return sink->Samples() >= 1; }, 2000));
  EXPECT_LT(GetTickCount() - t0, 500u);  // at once: more than a quarter of a sample was there
  EXPECT_EQ(sink->Bytes(), 20000u);
  EXPECT_EQ(sink->EmptySamples(), 0u);
  // At about one a second, 2.6 seconds give two or three empty samples; the upper bound of four
  // leaves room for a slow or uneven scheduler.
  Sleep(2600);
  EXPECT_GE(sink->EmptySamples(), 2u);  // about one a second
  EXPECT_LE(sink->EmptySamples(), 4u);
  EXPECT_TRUE(sink->TimesIncrease());
  graph.Stop();
  graph.Remove(sink);
  sink->Release();
}

// Builds the topology once for a default host and once for DigiBestTV. The tuner node must be the
// same in both, and just the two demodulator nodes change their function.
TEST(Topology, DigiBestTvGetsItsOwnDemodulatorNodeFunctions) {
  BdaHost digi;
  digi.digiBestTV = true;
  const GUID digiCofdm = {0x342895E9, 0x8B27, 0x423E, {0xA1, 0x8C, 0x6A, 0x82, 0x76, 0xF4, 0x2E, 0x01}};
  const GUID digiIsdbt = {0x2B0700F0, 0x2091, 0x4BFD, {0xB4, 0x9A, 0x42, 0x9C, 0xAF, 0xD2, 0xA2, 0x2E}};
  for (bool digiBest : {false, true}) {
    CBDADeviceSettings settings(digiBest ? digi : BdaHost());
    CBDATopology topology(nullptr, nullptr, &settings);
    BDANODE_DESCRIPTOR nodes[3] = {};
    ULONG count = 0;
    ASSERT_EQ(topology.GetNodeDescriptors(&count, 3, nodes), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(nodes[0].guidFunction, KSNODE_BDA_RF_TUNER);
    EXPECT_EQ(nodes[1].guidFunction, digiBest ? digiCofdm : KSNODE_BDA_COFDM_DEMODULATOR);
    EXPECT_EQ(nodes[2].guidFunction, digiBest ? digiIsdbt : KSNODE_BDA_ISDB_T_DEMODULATOR);
    for (const BDANODE_DESCRIPTOR& n : nodes) EXPECT_EQ(n.guidName, GUID_NULL);
    // The property set must yield the same bytes as GetNodeDescriptors. The buffer holds exactly
    // three descriptors, and the expected answer is S_FALSE, which is still a success code, so a
    // caller comparing with S_OK would wrongly discard the data.
    BDANODE_DESCRIPTOR viaProperty[3] = {};
    DWORD returned = 0;
    EXPECT_EQ(topology.Get(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, nullptr, 0, viaProperty,
                           sizeof viaProperty, &returned),
              S_FALSE);
    EXPECT_EQ(memcmp(viaProperty, nodes, sizeof nodes), 0);
  }
}

// Puts one provider at a time into a fresh graph and checks three things about the lookup: the
// type it returns, the exact lines it logs, and that it leaves the reference counts as it found
// them.
TEST(NetworkType, ComesFromTheGenericNetworkProvidersTuningSpace) {
  ComScope com;
  const GUID other = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const wchar_t* name;
    bool tuner;  // a provider with ITuner, else a filter without it under that name
    GUID network;
    int type;
    // The whole expected log in order, not a selection: an extra line fails the case too.
    std::vector<std::string> lines;
  };
  // The three known networks map to 0, 2 and 3; an unknown one, a missing tuning space and a
  // missing tuner all give -1 and differ in their log lines alone. The last row has a valid
  // network but a lower-case name, which shows that the name is matched with regard to case.
  const Case cases[] = {
      {L"Generic Network Provider", true, CLSID_DVBTNetworkProvider, 0, {"Demod is DVB-T"}},
      {L"Generic Network Provider", true, ISDB_TERRESTRIAL_TV_NETWORK_TYPE, 2, {"Demod is ISDB-T"}},
      {L"Generic Network Provider", true, CLSID_ATSCNetworkProvider, 3, {"Demod is ATSC"}},
      {L"Generic Network Provider", true, other, -1,
       {"Demod is UNKNOWN", "GUID: {12345678-9ABC-DEF0-0102-030405060708}"}},
      {L"Generic Network Provider", true, GUID_NULL, -1, {"Didn't get handle of TuningSpace"}},
      {L"Generic Network Provider", false, GUID_NULL, -1, {"Didn't get handle of ITuner interface"}},
      {L"generic network provider", true, CLSID_DVBTNetworkProvider, -1,
       {"Not running under WMC or can't find WMC Network Provider filter"}},
  };
  for (const Case& c : cases) {
    TestGraph graph;
    HRESULT hr = S_OK;
    // Both branches are cast because the conditional operator needs one common type, and the two
    // classes are unrelated pointers otherwise.
    IBaseFilter* provider = c.tuner ? static_cast<IBaseFilter*>(new CNetworkProviderStandIn(c.network, GUID_NULL, &hr))
                                    : static_cast<IBaseFilter*>(new CTsFileSink(nullptr, &hr));
    provider->AddRef();
    ASSERT_EQ(graph.Add(provider, c.name), S_OK);
    // What the lookup takes of the provider, its tuner interface and its tuning space it gives back.
    auto references = [&] {
      provider->AddRef();
      ULONG n = provider->Release();
      ITuner* tuner = nullptr;
      ITuningSpace* space = nullptr;
      if (SUCCEEDED(provider->QueryInterface(IID_ITuner, reinterpret_cast<void**>(&tuner)))) {
        if (SUCCEEDED(tuner->get_TuningSpace(&space))) n += 1000 * space->Release();
        tuner->Release();
      }
      return n;
    };
    // Taken with the provider already in the graph, so the graph's references are in both readings
    // and cancel out.
    ULONG before = references();
    DebugOutputCapture log;
    EXPECT_EQ(NetworkTypeFromProvider(graph.builder()), c.type) << c.lines[0];
    EXPECT_EQ(log.Lines(), c.lines);
    EXPECT_EQ(references(), before) << c.lines[0];
    graph.Remove(provider);
    provider->Release();
  }
  IBaseFilter* found = reinterpret_cast<IBaseFilter*>(1);
  EXPECT_EQ(FindFilterByName(L"x", nullptr, &found), E_POINTER);
}

}  // namespace
