// The two pins' control interfaces through COM: the RF tuner node on "Antenna", the demodulator
// node on "TS Out", their property sets, and the antenna connection.
#include <gtest/gtest.h>
#include <windows.h>

#include <strmif.h>

#include <bdaiface.h>
#include <bdamedia.h>
#include <ks.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include "BdaInterfaces.h"
#include "MediaType.h"
#include "ComScope.h"
#include "DebugOutputCapture.h"
#include "FilterLibrary.h"
#include "NetworkProviderStandIn.h"
#include "TestGraph.h"

namespace {

// Drives one filter's two pins through their COM interfaces and checks result codes, returned
// values and the debug lines written when a request reaches the device settings. Each test starts
// from the fixture's new filter, already in a graph, and asks a pin for the interfaces it needs.
// Tuning values do not round-trip: a put is logged as a request, while a get reports the last
// launch, and no test here launches one. Network type, tuning space, signal source and the LNB
// frequencies do read back as written. The same tuner and signal values are also reached through
// IKsPropertySet, with its own rules for sizes and unsupported ids.
const HRESULT kShortBuffer = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// Members are built in declaration order, so com and log exist before CreateBdaFilter runs, and
// they are destroyed after it in reverse. Moving filter above com would create the COM object
// first. GoogleTest builds a new fixture for each test, which is why the gets can count on nothing
// having been launched.
struct PinsOfAFilter : ::testing::Test {
  ComScope com;
  DebugOutputCapture log;
  TestGraph graph;
  IBaseFilter* filter = CreateBdaFilter();
  IPin* antenna = nullptr;
  IPin* out = nullptr;
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use the filter
    // and both pins without checking them again.
    ASSERT_NE(filter, nullptr);
    ASSERT_EQ(graph.Add(filter, L"Tuner"), S_OK);
    antenna = FindPinByName(filter, L"Antenna");
    out = FindPinByName(filter, L"TS Out");
    ASSERT_TRUE(antenna && out);
  }
  // Gives back the two pin references from FindPinByName, then takes the filter out of the graph
  // while the fixture's own reference still keeps it alive, and drops that one last.
  void TearDown() override {
    antenna->Release();
    out->Release();
    graph.Remove(filter);
    filter->Release();
  }
};

TEST_F(PinsOfAFilter, FrequencyFilterPutsTheRequestAndGetsTheLastLaunch) {
  Held<IBDA_FrequencyFilter> f(Query<IBDA_FrequencyFilter>(antenna, IID_IBDA_FrequencyFilter));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->put_FrequencyMultiplier(1000), S_OK);
  EXPECT_EQ(f->put_Frequency(506000), S_OK);
  EXPECT_EQ(f->put_Bandwidth(7), S_OK);
  EXPECT_EQ(f->put_Range(3), S_OK);
  EXPECT_EQ(f->put_Polarity(BDA_POLARISATION_LINEAR_H), S_OK);
  EXPECT_EQ(f->put_Autotune(5), S_OK);
  // One line for each put shows that the value arrived unchanged and was passed on once; the
  // polarity appears as its enumerator's number, 1 for LINEAR_H.
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetFreq() = 506000"), 1);
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetBandwidth() = 7"), 1);
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetRange() = 3"), 1);
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetPolarity() = 1"), 1);
  // Starts at a value no get should return, so the 0 below must have been written by the call.
  ULONG value = 77;
  EXPECT_EQ(f->get_Frequency(&value), S_OK);
  EXPECT_EQ(value, 0u);  // nothing launched yet
  EXPECT_EQ(f->get_FrequencyMultiplier(&value), S_OK);
  // The 1000 put above is still only a request and does not show here.
  EXPECT_EQ(value, 0u);
  // Preset to a real polarity, so NOT_SET can only come from the get.
  Polarisation polarity = BDA_POLARISATION_CIRCULAR_L;
  EXPECT_EQ(f->get_Polarity(&polarity), S_OK);
  EXPECT_EQ(polarity, BDA_POLARISATION_NOT_SET);
  value = 77;
  EXPECT_EQ(f->get_Autotune(&value), S_OK);
  EXPECT_EQ(value, 0u);  // written, not left as it was
  EXPECT_EQ(f->get_Frequency(nullptr), E_POINTER);
  EXPECT_EQ(f->get_Bandwidth(nullptr), E_POINTER);
  EXPECT_EQ(f->get_Range(nullptr), E_POINTER);
  EXPECT_EQ(f->get_FrequencyMultiplier(nullptr), E_POINTER);
  EXPECT_EQ(f->get_Polarity(nullptr), E_POINTER);
  EXPECT_EQ(f->get_Autotune(nullptr), E_POINTER);
}

TEST_F(PinsOfAFilter, SignalInterfacesAnswerWithoutADemodulatorAndCheckTheirPointers) {
  Held<IBDA_SignalStatistics> s(Query<IBDA_SignalStatistics>(antenna, IID_IBDA_SignalStatistics));
  ASSERT_TRUE(s);
  // Both start nonzero so that the first zero answers are seen to be written.
  LONG v = 9;
  BOOLEAN b = 9;
  EXPECT_EQ(s->get_SignalStrength(&v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(s->get_SignalQuality(&v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(s->get_SignalPresent(&b), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(s->get_SignalLocked(&b), S_OK);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(s->get_SampleTime(&v), S_OK);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(s->put_SignalStrength(5), S_OK);
  // Accepted but without effect: the sample time read next is still 20, not 100.
  EXPECT_EQ(s->put_SampleTime(100), S_OK);
  EXPECT_EQ(s->get_SampleTime(&v), S_OK);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(s->get_SignalStrength(nullptr), E_POINTER);
  EXPECT_EQ(s->get_SignalQuality(nullptr), E_POINTER);
  EXPECT_EQ(s->get_SignalPresent(nullptr), E_POINTER);
  EXPECT_EQ(s->get_SignalLocked(nullptr), E_POINTER);
  EXPECT_EQ(s->get_SampleTime(nullptr), E_POINTER);

  Held<IBDA_SignalProperties> p(Query<IBDA_SignalProperties>(antenna, IID_IBDA_SignalProperties));
  ASSERT_TRUE(p);
  GUID g = GUID_NULL;
  EXPECT_EQ(p->PutNetworkType(CLSID_DVBTNetworkProvider), S_OK);
  EXPECT_EQ(p->GetNetworkType(&g), S_OK);
  EXPECT_EQ(g, CLSID_DVBTNetworkProvider);
  // Any GUID serves here, as it is only stored and read back. It differs from the network type, so
  // one field shared by the two would be noticed.
  EXPECT_EQ(p->PutTuningSpace(IID_IPin), S_OK);
  EXPECT_EQ(p->GetTuningSpace(&g), S_OK);
  EXPECT_EQ(g, IID_IPin);
  ULONG u = 0;
  EXPECT_EQ(p->PutSignalSource(4), S_OK);
  EXPECT_EQ(p->GetSignalSource(&u), S_OK);
  EXPECT_EQ(u, 4u);
  EXPECT_EQ(p->GetNetworkType(nullptr), E_POINTER);
  EXPECT_EQ(p->GetTuningSpace(nullptr), E_POINTER);
  EXPECT_EQ(p->GetSignalSource(nullptr), E_POINTER);

  Held<IBDA_LNBInfo> lnb(Query<IBDA_LNBInfo>(antenna, IID_IBDA_LNBInfo));
  ASSERT_TRUE(lnb);
  // Three different values, all put before the first get, so a mix-up between the fields would
  // show.
  EXPECT_EQ(lnb->put_LocalOscilatorFrequencyLowBand(9750), S_OK);
  EXPECT_EQ(lnb->put_LocalOscilatorFrequencyHighBand(10600), S_OK);
  EXPECT_EQ(lnb->put_HighLowSwitchFrequency(11700), S_OK);
  EXPECT_EQ(lnb->get_LocalOscilatorFrequencyLowBand(&u), S_OK);
  EXPECT_EQ(u, 9750u);
  EXPECT_EQ(lnb->get_LocalOscilatorFrequencyHighBand(&u), S_OK);
  EXPECT_EQ(u, 10600u);
  EXPECT_EQ(lnb->get_HighLowSwitchFrequency(&u), S_OK);
  EXPECT_EQ(u, 11700u);
  EXPECT_EQ(lnb->get_LocalOscilatorFrequencyLowBand(nullptr), E_POINTER);
  EXPECT_EQ(lnb->get_LocalOscilatorFrequencyHighBand(nullptr), E_POINTER);
  EXPECT_EQ(lnb->get_HighLowSwitchFrequency(nullptr), E_POINTER);
}

TEST_F(PinsOfAFilter, PropertySetsOfBothPins) {
  Held<IKsPropertySet> a(Query<IKsPropertySet>(antenna, IID_IKsPropertySet));
  Held<IKsPropertySet> t(Query<IKsPropertySet>(out, IID_IKsPropertySet));
  ASSERT_TRUE(a && t);
  // set, id, antenna's answer and support, output pin's answer and support
  struct Case {
    const GUID* set;
    DWORD id;
    HRESULT antennaHr;
    DWORD antennaSupport;
    HRESULT outHr;
    DWORD outSupport;
  };
  // An unknown set and an unknown id in a known set give different errors. The antenna's tuner
  // properties can be set but not read, and the output pin does not know that set at all. Id 1,
  // the polarity, is refused here although put_Polarity on the same pin accepts it.
  const Case cases[] = {
      {&KSPROPSETID_BdaSignalStats, 0, S_OK, KSPROPERTY_SUPPORT_GET, S_OK, KSPROPERTY_SUPPORT_GET},
      {&KSPROPSETID_BdaSignalStats, 3, S_OK, KSPROPERTY_SUPPORT_GET, S_OK, KSPROPERTY_SUPPORT_GET},
      {&KSPROPSETID_BdaSignalStats, 4, E_PROP_ID_UNSUPPORTED, 0, E_PROP_ID_UNSUPPORTED, 0},
      {&KSPROPSETID_BdaFrequencyFilter, 0, S_OK, KSPROPERTY_SUPPORT_SET, E_PROP_SET_UNSUPPORTED, 0},
      {&KSPROPSETID_BdaFrequencyFilter, 1, E_PROP_ID_UNSUPPORTED, 0, E_PROP_SET_UNSUPPORTED, 0},
      {&KSPROPSETID_BdaFrequencyFilter, 4, S_OK, KSPROPERTY_SUPPORT_SET, E_PROP_SET_UNSUPPORTED, 0},
      {&KSPROPSETID_BdaFrequencyFilter, 5, S_OK, KSPROPERTY_SUPPORT_SET, E_PROP_SET_UNSUPPORTED, 0},
      {&KSPROPSETID_BdaTopology, 7, E_PROP_SET_UNSUPPORTED, 0, E_PROP_SET_UNSUPPORTED, 0},
  };
  for (const Case& c : cases) {
    // Cleared before each query, so a support value left from the pin or row before cannot pass
    // for an answer.
    DWORD support = 0;
    EXPECT_EQ(a->QuerySupported(*c.set, c.id, &support), c.antennaHr) << c.id;
    EXPECT_EQ(support, c.antennaSupport) << c.id;
    support = 0;
    EXPECT_EQ(t->QuerySupported(*c.set, c.id, &support), c.outHr) << c.id;
    EXPECT_EQ(support, c.outSupport) << c.id;
  }
  EXPECT_EQ(a->QuerySupported(KSPROPSETID_BdaSignalStats, 0, nullptr), E_POINTER);
  EXPECT_EQ(t->QuerySupported(KSPROPSETID_BdaSignalStats, 0, nullptr), E_POINTER);

  // Both pins must answer the signal statistics alike, so the same checks run on each.
  for (IKsPropertySet* props : {a.get(), t.get()}) {
    LONG value = 5;
    DWORD returned = 0;
    EXPECT_EQ(props->Get(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_LOCKED, nullptr, 0, &value, 4, &returned),
              S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(returned, 4u);
    short small = 5;
    returned = 0;
    // A buffer of 2 bytes is too small for the 4-byte value: the call fails but still reports the
    // 4 bytes needed, so a caller can retry with enough room.
    EXPECT_EQ(props->Get(KSPROPSETID_BdaSignalStats, KSPROPERTY_BDA_SIGNAL_STRENGTH, nullptr, 0, &small, 2, &returned),
              kShortBuffer);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(small, 5);  // nothing copied
    EXPECT_EQ(props->Get(KSPROPSETID_BdaSignalStats, 0, nullptr, 0, &value, 4, nullptr), E_POINTER);
    EXPECT_EQ(props->Get(KSPROPSETID_BdaSignalStats, 9, nullptr, 0, &value, 4, &returned), E_PROP_ID_UNSUPPORTED);
    // Reading is refused for the whole set, even on the antenna, where the same property can be
    // set.
    EXPECT_EQ(props->Get(KSPROPSETID_BdaFrequencyFilter, 0, nullptr, 0, &value, 4, &returned), E_PROP_SET_UNSUPPORTED);
  }

  ULONG frequency = 474000;
  // Ends in the same SetFreq() request as put_Frequency, so the two routes into the tuner agree.
  EXPECT_EQ(a->Set(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY, nullptr, 0, &frequency, 4), S_OK);
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetFreq() = 474000"), 1);
  ULONG multiplier = 1000;
  EXPECT_EQ(a->Set(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_FREQUENCY_MULTIPLIER, nullptr, 0,
                   &multiplier, 4),
            S_OK);
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetFreqMultiplier() = 1000"), 1);
  // Neither a null pointer with a valid length nor a valid pointer with only 2 of the 4 bytes may
  // get through; the count of SetBandwidth() lines at the end proves that no request was made.
  EXPECT_EQ(a->Set(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, nullptr, 0, nullptr, 4),
            E_POINTER);
  EXPECT_EQ(a->Set(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_BANDWIDTH, nullptr, 0, &frequency, 2),
            kShortBuffer);
  EXPECT_EQ(a->Set(KSPROPSETID_BdaFrequencyFilter, KSPROPERTY_BDA_RF_TUNER_POLARITY, nullptr, 0, &frequency, 4),
            E_PROP_ID_UNSUPPORTED);
  // Signal statistics are read-only, so a Set is refused as an unsupported set rather than an
  // unsupported id.
  EXPECT_EQ(a->Set(KSPROPSETID_BdaSignalStats, 0, nullptr, 0, &frequency, 4), E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(t->Set(KSPROPSETID_BdaFrequencyFilter, 0, nullptr, 0, &frequency, 4), E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(log.CountStartingWith("CBDADeviceSettings::SetBandwidth()"), 0);
}

TEST_F(PinsOfAFilter, DemodulatorNodeOnTheOutputPin) {
  Held<IBDA_DigitalDemodulator> d(Query<IBDA_DigitalDemodulator>(out, IID_IBDA_DigitalDemodulator));
  Held<IBDA_AutoDemodulate> autoDemod(Query<IBDA_AutoDemodulate>(out, IID_IBDA_AutoDemodulate));
  ASSERT_TRUE(d && autoDemod);
  EXPECT_EQ(autoDemod->put_AutoDemodulate(), S_OK);
  BinaryConvolutionCodeRate rate = BDA_BCC_RATE_7_8;
  ModulationType modulation = BDA_MOD_64QAM;
  EXPECT_EQ(d->put_InnerFECRate(&rate), S_OK);
  EXPECT_EQ(d->put_ModulationType(&modulation), S_OK);
  // The enumerators are logged as plain numbers: BDA_BCC_RATE_7_8 is 8 and BDA_MOD_64QAM is 3.
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetCodeRate() = 8"), 1);
  EXPECT_EQ(log.Count("CBDADeviceSettings::SetModulationType() = 3"), 1);
  EXPECT_EQ(d->put_InnerFECRate(nullptr), E_POINTER);
  EXPECT_EQ(d->put_ModulationType(nullptr), E_POINTER);
  // The gets answer from the last launch (none yet), the outer rate as the inner one.
  BinaryConvolutionCodeRate inner = BDA_BCC_RATE_1_2, outer = BDA_BCC_RATE_1_2;
  EXPECT_EQ(d->get_InnerFECRate(&inner), S_OK);
  EXPECT_EQ(d->get_OuterFECRate(&outer), S_OK);
  EXPECT_EQ(inner, BDA_BCC_RATE_NOT_SET);
  EXPECT_EQ(outer, inner);
  // The variable still holds the 64QAM put above, so NOT_SET shows both that the get wrote it and
  // that a pending request is not reported.
  EXPECT_EQ(d->get_ModulationType(&modulation), S_OK);
  EXPECT_EQ(modulation, BDA_MOD_NOT_SET);
  FECMethod method = BDA_FEC_VITERBI;
  EXPECT_EQ(d->get_InnerFECMethod(&method), S_OK);
  EXPECT_EQ(method, 0);
  // Set again because the get before has already made it 0, which would hide a call that writes
  // nothing.
  method = BDA_FEC_VITERBI;
  EXPECT_EQ(d->get_OuterFECMethod(&method), S_OK);
  EXPECT_EQ(method, 0);
  ULONG symbolRate = 7;
  EXPECT_EQ(d->get_SymbolRate(&symbolRate), S_OK);
  EXPECT_EQ(symbolRate, 0u);  // written, not left as it was
  SpectralInversion inversion = BDA_SPECTRAL_INVERSION_INVERTED;
  EXPECT_EQ(d->get_SpectralInversion(&inversion), S_OK);
  EXPECT_EQ(inversion, 0);
  // These five puts only have to be accepted; no log line or later get is checked for them.
  EXPECT_EQ(d->put_SymbolRate(&symbolRate), S_OK);
  EXPECT_EQ(d->put_InnerFECMethod(&method), S_OK);
  EXPECT_EQ(d->put_OuterFECMethod(&method), S_OK);
  EXPECT_EQ(d->put_OuterFECRate(&rate), S_OK);
  EXPECT_EQ(d->put_SpectralInversion(&inversion), S_OK);
  // The two rate gets share one signature, so a pointer to member can run the same null check on
  // both.
  for (auto get : {&IBDA_DigitalDemodulator::get_InnerFECRate, &IBDA_DigitalDemodulator::get_OuterFECRate})
    EXPECT_EQ((d.get()->*get)(nullptr), E_POINTER);
  EXPECT_EQ(d->get_ModulationType(nullptr), E_POINTER);
  EXPECT_EQ(d->get_SymbolRate(nullptr), E_POINTER);
  EXPECT_EQ(d->get_SpectralInversion(nullptr), E_POINTER);
  EXPECT_EQ(d->get_InnerFECMethod(nullptr), E_POINTER);
}

TEST_F(PinsOfAFilter, TheAntennaTakesTheAntennaTypeWithAnySubtype) {
  HRESULT hr = S_OK;
  CNetworkProviderStandIn* provider = new CNetworkProviderStandIn(GUID_NULL, MEDIASUBTYPE_MPEG2_TRANSPORT, &hr);
  // The test's own reference, given back by the last Release, so the provider stays valid through
  // graph.Remove.
  provider->AddRef();
  ASSERT_EQ(graph.Add(provider, L"Provider"), S_OK);
  CMediaType offered(&KSDATAFORMAT_TYPE_BDA_ANTENNA);
  offered.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
  EXPECT_EQ(antenna->QueryAccept(&offered), S_OK);
  IPin* providerOut = FindPinByName(provider, L"Antenna Out");
  // Called straight on the input pin, without the provider's Connect, to test the antenna's side
  // of the connection alone.
  ASSERT_EQ(antenna->ReceiveConnection(providerOut, &offered), S_OK);
  // ConnectionMediaType fills this with a copy that may own a format block, which FreeMediaType
  // releases.
  AM_MEDIA_TYPE mt;
  ASSERT_EQ(antenna->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.majortype, KSDATAFORMAT_TYPE_BDA_ANTENNA);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
  FreeMediaType(mt);
  // A connected pin refuses a second connection, so the antenna has to be free before the graph
  // connects the two pins below.
  EXPECT_EQ(antenna->Disconnect(), S_OK);
  providerOut->Release();
  EXPECT_EQ(graph.Connect(provider, L"Antenna Out", filter, L"Antenna"), S_OK);
  // A wrong major type is answered with S_FALSE, which SUCCEEDED() would accept, so the exact code
  // is compared.
  CMediaType video(&MEDIATYPE_Video);
  EXPECT_EQ(antenna->QueryAccept(&video), S_FALSE);
  EXPECT_EQ(out->QueryAccept(&video), S_FALSE);
  graph.Remove(provider);
  provider->Release();
}

}  // namespace
