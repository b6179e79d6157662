// A source filter for the base-class tests: one output pin that delivers numbered samples of a
// fixed size (each byte holds the sample's number) and then ends the stream.
#pragma once

#include <windows.h>

#include "Source.h"
#include "SourceStream.h"

class CCountingSource;

class CCountingStream : public CSourceStream {
 public:
  CCountingStream(HRESULT* phr, CCountingSource* filter, const wchar_t* name, const GUID& majorType);

  HRESULT FillBuffer(IMediaSample* pSample) override;
  // A sample counts as sent only once downstream took it, so a stop loses none.
  HRESULT Deliver(IMediaSample* pSample) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

 private:
  CCountingSource* m_pSource;
  GUID m_majorType;
};

class CCountingSource : public CSource {
 public:
  static const long kSampleBytes = 1000;

  // limit: samples before the end of the stream; majorType: the only type its pins take.
  CCountingSource(long limit, const GUID& majorType);
  // Another output pin, named name.
  HRESULT AddStream(const wchar_t* name);

  long Delivered() const { return m_next; }

 private:
  friend class CCountingStream;
  long m_limit;
  volatile long m_next = 0;
  GUID m_majorType;
};
