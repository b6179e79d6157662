// The output pin of a source filter with its own streaming thread: while the filter is paused or
// running, the thread takes a buffer from the allocator, lets FillBuffer fill it and delivers it,
// until it is told to stop.
#pragma once

#include "AMThread.h"
#include "BaseOutputPin.h"

class CSource;

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  // Adds itself to the filter's stream list (the result goes to phr).
  CSourceStream(const wchar_t* objectName, HRESULT* phr, CSource* pFilter, const wchar_t* pinName);
  // Removes itself from the filter's stream list.
  ~CSourceStream() override;

  // Fills one sample: S_OK delivers it, S_FALSE ends the stream, an error aborts it.
  virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

  // Starts the streaming thread with the connection's allocator committed.
  HRESULT Active() override;
  // Decommits the allocator first (a thread waiting for a buffer returns) and ends the thread.
  HRESULT Inactive() override;

 protected:
  enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_STOP, CMD_EXIT };

  DWORD ThreadProc() override;
  HRESULT DoBufferProcessingLoop();

  CSource* m_pSourceFilter;
};
