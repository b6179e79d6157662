// The DirectShow base classes in the system's filter graph: connection negotiation, streaming with
// the source's worker thread across stop and run, enumerators, aggregation and the class factory.
#include <gtest/gtest.h>
#include <windows.h>

#include <uuids.h>

#include <vector>

#include "ClassFactory.h"
#include "ComScope.h"
#include "CountingSource.h"
#include "EnumPins.h"
#include "MediaType.h"
#include "TestGraph.h"
#include "TsFileSink.h"

namespace {

// Holds one reference of its own. The base-class objects start with a count of zero, so this
// AddRef makes a fresh object live and the Release in the destructor deletes it unless someone
// else still holds it.
template <class T>
struct Ref {
  explicit Ref(T* p = nullptr) : p(p) {
    if (p) p->AddRef();
  }
  ~Ref() {
    if (p) p->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p; }
  T* p;
};

// The order of the members matters: the path and sinkHr must exist before the sink, whose
// constructor gets both. At the end the two filters' references go first, then the graph, and COM
// last.
struct SourceToSink : ::testing::Test {
  ComScope com;
  TestGraph graph;
  std::wstring path = TempFilePath(L"dshow_sink");
  HRESULT sinkHr = S_OK;
  Ref<CCountingSource> source{new CCountingSource(2000, MEDIATYPE_Stream)};
  Ref<CTsFileSink> sink{new CTsFileSink(path.c_str(), &sinkHr)};

  void SetUp() override {
    ASSERT_TRUE(graph.ok());
    ASSERT_EQ(sinkHr, S_OK);
    ASSERT_EQ(graph.Add(source.p, L"Source"), S_OK);
    ASSERT_EQ(graph.Add(sink.p, L"Sink"), S_OK);
  }
  void TearDown() override {
    graph.Stop();
    DeleteFileW(path.c_str());
  }
};

TEST_F(SourceToSink, EverySampleArrivesOnceAndInOrderAcrossStopAndRun) {
  ASSERT_EQ(graph.Connect(source.p, L"Out", sink.p, L"In"), S_OK);
  IPin* out = FindPinByName(source.p, L"Out");
  IPin* peer = nullptr;
  EXPECT_EQ(out->ConnectedTo(&peer), S_OK);
  AM_MEDIA_TYPE mt;
  EXPECT_EQ(out->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  FreeMediaType(mt);
  peer->Release();
  out->Release();

  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return sink->Samples() >= 300; }, 10000));
  ASSERT_EQ(graph.Stop(), S_OK);
  uint64_t afterStop = sink->Samples();
  Sleep(100);
  EXPECT_EQ(sink->Samples(), afterStop);  // the streaming thread has ended
  // The counter moves only on accepted samples, so equality here means that none is lost or sent
  // twice when the second run goes on from it.
  EXPECT_EQ(source->Delivered(), static_cast<long>(afterStop));

  ASSERT_EQ(graph.Run(), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return sink->EndsOfStream() == 1; }, 20000));
  ASSERT_EQ(graph.Stop(), S_OK);
  EXPECT_EQ(sink->Samples(), 2000u);
  EXPECT_EQ(sink->Bytes(), 2000u * CCountingSource::kSampleBytes);
  EXPECT_TRUE(sink->TimesIncrease());
  std::string data = ReadWholeFile(path);
  ASSERT_EQ(data.size(), 2000u * CCountingSource::kSampleBytes);
  // Only the first byte of each sample is compared, modulo 256: sample 300 must read 44.
  for (size_t i = 0; i < 2000; ++i)
    ASSERT_EQ(static_cast<unsigned char>(data[i * CCountingSource::kSampleBytes]), i & 0xFF) << "sample " << i;
}

TEST_F(SourceToSink, RefusedConnectionsLeaveBothPinsFree) {
  Ref<CCountingSource> video{new CCountingSource(1, MEDIATYPE_Video)};
  ASSERT_EQ(graph.Add(video.p, L"Video"), S_OK);
  IPin* videoOut = FindPinByName(video.p, L"Out");
  IPin* sinkIn = FindPinByName(sink.p, L"In");
  IPin* out = FindPinByName(source.p, L"Out");
  ASSERT_TRUE(videoOut && sinkIn && out);

  // Each call is refused for a different reason: the sink takes no video, two outputs cannot be
  // joined, and the receiving pin is null.
  EXPECT_EQ(videoOut->Connect(sinkIn, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_EQ(videoOut->Connect(out, nullptr), VFW_E_INVALID_DIRECTION);
  EXPECT_EQ(videoOut->Connect(nullptr, nullptr), E_POINTER);
  // A non-null start value shows that ConnectedTo clears the pointer when it fails.
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(videoOut->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  EXPECT_EQ(sinkIn->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);

  EXPECT_EQ(out->Connect(sinkIn, nullptr), S_OK);
  EXPECT_EQ(out->Connect(sinkIn, nullptr), VFW_E_ALREADY_CONNECTED);
  ASSERT_EQ(graph.Pause(), S_OK);
  EXPECT_EQ(out->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(graph.Stop(), S_OK);
  // Each pin is disconnected separately, as one pin's Disconnect does not free the other; a
  // repeated call gives S_FALSE.
  EXPECT_EQ(sinkIn->Disconnect(), S_OK);
  EXPECT_EQ(out->Disconnect(), S_OK);
  EXPECT_EQ(out->Disconnect(), S_FALSE);
  videoOut->Release();
  sinkIn->Release();
  out->Release();
}

// A renderer that keeps every sample it gets, so that the source runs out of buffers.
class CHoldingSink : public CBaseFilter {
 public:
  CHoldingSink() : CBaseFilter(L"Holding sink", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock) {}
  ~CHoldingSink() override { ReleaseSamples(); }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  size_t Held() {
    CAutoLock lock(&m_samplesLock);
    return m_samples.size();
  }
  void ReleaseSamples() {
    CAutoLock lock(&m_samplesLock);
    for (IMediaSample* s : m_samples) s->Release();
    m_samples.clear();
  }

 private:
  class Pin : public CBaseInputPin {
   public:
    Pin(CHoldingSink* f, CCritSec* lock) : CBaseInputPin(L"Holding pin", f, lock, nullptr, L"In"), m_sink(f) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* s) override {
      // The base class decides first, so a sample refused during a stop or flush is not kept.
      HRESULT hr = CBaseInputPin::Receive(s);
      if (hr != S_OK) return hr;
      CAutoLock lock(&m_sink->m_samplesLock);
      // This reference keeps the buffer from going back to the allocator, which is what starves
      // the source.
      s->AddRef();
      m_sink->m_samples.push_back(s);
      return S_OK;
    }

   private:
    CHoldingSink* m_sink;
  };
  CCritSec m_lock;
  CCritSec m_samplesLock;
  Pin m_pin;
  std::vector<IMediaSample*> m_samples;
};

TEST_F(SourceToSink, StopReturnsWhileTheStreamingThreadWaitsForABuffer) {
  Ref<CHoldingSink> holder{new CHoldingSink()};
  Ref<CCountingSource> other{new CCountingSource(100, MEDIATYPE_Stream)};
  ASSERT_EQ(graph.Add(holder.p, L"Holder"), S_OK);
  ASSERT_EQ(graph.Add(other.p, L"Other"), S_OK);
  ASSERT_EQ(graph.Connect(other.p, L"Out", holder.p, L"In"), S_OK);
  ASSERT_EQ(graph.Run(), S_OK);
  // The source asked for two buffers, so its worker now waits for one that comes back only with
  // ReleaseSamples.
  ASSERT_TRUE(WaitUntil([&] { return holder->Held() == 2; }, 5000));  // both buffers taken
  // The source on its own (downstream still running): its stop must release its own waiting thread.
  DWORD t0 = GetTickCount();
  // Stop must wake that wait before it joins the worker, or the two would wait for each other for
  // ever. The samples are given back only after both stops, so no freed buffer can help.
  EXPECT_EQ(other->Stop(), S_OK);
  EXPECT_LT(GetTickCount() - t0, 1000u);
  EXPECT_EQ(graph.Stop(), S_OK);
  holder->ReleaseSamples();
}

TEST_F(SourceToSink, PinEnumeratorNoticesPinsThatCameAndSkipsAndClones) {
  IEnumPins* pins = nullptr;
  ASSERT_EQ(source->EnumPins(&pins), S_OK);
  IPin* got[3] = {};
  ULONG fetched = 7;
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  got[0]->Release();
  // Without a count pointer the caller could not learn how many pins arrived, so null is accepted
  // only for a request of one.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);

  ASSERT_EQ(source->AddStream(L"Second"), S_OK);
  // A new pin outdates the enumerator, and it refuses to move until Reset has taken in the new
  // list.
  EXPECT_EQ(pins->Next(1, got, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(pins->Reset(), S_OK);
  EXPECT_EQ(pins->Skip(1), S_OK);
  IEnumPins* clone = nullptr;
  // The clone starts at the original's position, past the first pin, and then moves on its own:
  // after its Next the original still has one pin ahead, so Skip(5) runs off the end.
  ASSERT_EQ(pins->Clone(&clone), S_OK);
  ASSERT_EQ(clone->Next(1, got, &fetched), S_OK);
  PIN_INFO info;
  ASSERT_EQ(got[0]->QueryPinInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Second");
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  // QueryPinInfo adds a reference to the filter it reports.
  info.pFilter->Release();
  got[0]->Release();
  EXPECT_EQ(pins->Skip(5), S_FALSE);
  clone->Release();
  pins->Release();
}

TEST_F(SourceToSink, MediaTypeEnumeratorListsThePinsTypes) {
  IPin* in = FindPinByName(sink.p, L"In");
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(in->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* got[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(got[0]->majortype, MEDIATYPE_Stream);
  EXPECT_EQ(got[0]->subtype, MEDIASUBTYPE_MPEG2_TRANSPORT);
  DeleteMediaType(got[0]);
  EXPECT_EQ(types->Next(1, got, nullptr), S_FALSE);
  EXPECT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(1), S_OK);
  EXPECT_EQ(types->Skip(1), S_FALSE);
  EXPECT_EQ(types->Next(1, nullptr, nullptr), E_POINTER);
  CMediaType video(&MEDIATYPE_Video);
  // QueryAccept answers a refusal with S_FALSE, not with an error code.
  EXPECT_EQ(in->QueryAccept(&video), S_FALSE);
  types->Release();
  in->Release();
}

TEST(MediaType, CopiesOwnTheirFormatBlockAndPartialTypesMatchFamilies) {
  CMediaType a(&MEDIATYPE_Stream);
  a.SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
  a.SetFormatType(&FORMAT_None);
  const BYTE format[3] = {1, 2, 3};
  ASSERT_TRUE(a.SetFormat(format, 3));
  CMediaType b(a);
  EXPECT_TRUE(a == b);
  EXPECT_NE(a.pbFormat, b.pbFormat);
  // If the two shared one block, this write would change both and they would still be equal.
  b.pbFormat[0] = 9;
  EXPECT_TRUE(a != b);
  EXPECT_FALSE(a.IsPartiallySpecified());

  CMediaType family(&MEDIATYPE_Stream);
  EXPECT_TRUE(family.IsPartiallySpecified());
  // The family sets only a major type; the fields it leaves open match anything.
  EXPECT_TRUE(a.MatchesPartial(&family));
  CMediaType video(&MEDIATYPE_Video);
  EXPECT_FALSE(a.MatchesPartial(&video));
  AM_MEDIA_TYPE* copy = CreateMediaType(&a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->cbFormat, 3u);
  EXPECT_EQ(copy->pbFormat[2], 3);
  DeleteMediaType(copy);
}

// An object that aggregates a CUnknown and hands out the inner object's interface.
class CInner : public CUnknown, public IPersist {
 public:
  explicit CInner(IUnknown* outer) : CUnknown(L"Inner", outer) {}
  // Sends the plain IUnknown calls to the controlling object, so references taken through IPersist
  // are counted there.
  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
    *id = GUID_NULL;
    return S_OK;
  }
};

class COuter : public IUnknown {
 public:
  // The non-delegating call counts on the inner object itself. A plain AddRef would come back to
  // this object's m_refs and leave the inner count at zero.
  COuter() : m_inner(new CInner(this)) { m_inner->NonDelegatingAddRef(); }
  ~COuter() { m_inner->NonDelegatingRelease(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) return GetInterface(this, ppv);
    return m_inner->NonDelegatingQueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  // Never deletes, because the test keeps the object on the stack and only reads the count.
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
  LONG m_refs = 1;

 private:
  CInner* m_inner;
};

TEST(Aggregation, InnerInterfacesCountOnTheOuterObjectAndAnswerWithItsIdentity) {
  // A baseline, since objects from elsewhere may be alive. COuter is not a CBaseObject, so only
  // the inner object adds one.
  LONG before = CBaseObject::ObjectsActive();
  {
    COuter outer;
    IPersist* persist = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(outer.m_refs, 2);
    IUnknown* identity = nullptr;
    ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.m_refs, 3);
    identity->Release();
    persist->Release();
    EXPECT_EQ(outer.m_refs, 1);
    EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

const CLSID kTestClsid = {0x1D2C3B4A, 0x5F6E, 0x4A8B, {0x9C, 0x0D, 0x1E, 0x2F, 0x3A, 0x4B, 0x5C, 0x6D}};

CUnknown* CALLBACK CreateTestObject(IUnknown* outer, HRESULT* phr) {
  *phr = S_OK;
  // Returned with a count of zero; the factory takes the first reference when it queries for the
  // interface.
  return new CInner(outer);
}

}  // namespace

// Read by the class factory under these two names, so they stand outside the unnamed namespace,
// and g_cTemplates must equal the number of entries.
CFactoryTemplate g_Templates[] = {{L"Test object", &kTestClsid, CreateTestObject, nullptr, nullptr}};
int g_cTemplates = 1;

TEST(ClassFactory, CreatesTemplatesObjectsAndKeepsTheServerWhileThingsLive) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  IClassFactory* factory = nullptr;
  EXPECT_EQ(DllGetClassObject(GUID_NULL, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(DllGetClassObject(kTestClsid, IID_IPersist, reinterpret_cast<void**>(&factory)), E_NOINTERFACE);
  ASSERT_EQ(DllGetClassObject(kTestClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  IPersist* persist = nullptr;
  // An outer object may ask only for IUnknown. The refusal must come before the pointer is used,
  // as address 1 cannot be dereferenced.
  IUnknown* outer = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IPersist, reinterpret_cast<void**>(&persist)), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPersist, nullptr), E_POINTER);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  persist->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the lock alone keeps it
  // The lock count belongs to the server and not to a factory, so a new factory can undo the lock
  // of the released one.
  ASSERT_EQ(DllGetClassObject(kTestClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}
