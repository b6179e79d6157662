/*
 * Runs a worker thread that fills media samples and pushes them downstream while the filter is
 * active. Active starts the thread and sends CMD_INIT and then CMD_PAUSE; Inactive sends CMD_STOP
 * and then CMD_EXIT. ThreadProc answers these commands and enters the buffer loop on CMD_PAUSE.
 * The loop leaves on a stop, a refused sample, the end of the data or an error.
 */
#include "SourceStream.h"

#include <evcode.h>

#include "Source.h"

CSourceStream::CSourceStream(const wchar_t* objectName, HRESULT* phr, CSource* pFilter, const wchar_t* pinName)
    : CBaseOutputPin(objectName, pFilter, pFilter->pStateLock(), phr, pinName), m_pSourceFilter(pFilter) {
  HRESULT hr = m_pSourceFilter->AddPin(this);
  if (phr && FAILED(hr)) *phr = hr;
}

CSourceStream::~CSourceStream() { m_pSourceFilter->RemovePin(this); }

HRESULT CSourceStream::Active() {
  CAutoLock lock(m_pSourceFilter->pStateLock());
  if (m_pSourceFilter->IsActive()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  if (!Create()) return E_FAIL;
  hr = static_cast<HRESULT>(CallWorker(CMD_INIT));
  if (FAILED(hr)) {
    CallWorker(CMD_EXIT);
    Close();
    return hr;
  }
  return static_cast<HRESULT>(CallWorker(CMD_PAUSE));
}

HRESULT CSourceStream::Inactive() {
  CAutoLock lock(m_pSourceFilter->pStateLock());
  if (!IsConnected()) return S_OK;
  // The base pin goes inactive first so that the worker's buffer requests fail and it gets round
  // to checking for the stop.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (ThreadExists()) {
    // The stop has to precede the exit, because a running buffer loop answers CMD_EXIT with
    // E_UNEXPECTED and carries on.
    CallWorker(CMD_STOP);
    CallWorker(CMD_EXIT);
    Close();
  }
  return hr;
}

DWORD CSourceStream::ThreadProc() {
  DWORD command;
  while ((command = GetRequest()) != CMD_INIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
  HRESULT hr = OnThreadCreate();
  if (FAILED(hr)) {
    // Runs even though OnThreadCreate failed, so an override must cope with a half-finished setup.
    OnThreadDestroy();
    Reply(static_cast<DWORD>(hr));
    // The caller answers a failed start with CMD_EXIT.
    while (GetRequest() != CMD_EXIT) Reply(static_cast<DWORD>(E_UNEXPECTED));
    Reply(S_OK);
    return 1;
  }
  Reply(S_OK);
  for (;;) {
    command = GetRequest();
    switch (command) {
      case CMD_EXIT:
        OnThreadDestroy();
        Reply(S_OK);
        return 0;
      case CMD_PAUSE:
        // The reply comes before the loop; otherwise Active would wait for as long as the stream
        // plays.
        Reply(S_OK);
        DoBufferProcessingLoop();
        break;
      // Reached both when a stop ended the loop and when the loop had already ended by itself.
      case CMD_STOP:
        Reply(S_OK);
        break;
      default:
        Reply(static_cast<DWORD>(E_NOTIMPL));
        break;
    }
  }
}

HRESULT CSourceStream::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  DWORD command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = nullptr;
      HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
      if (FAILED(hr)) {
        // The allocator is being decommitted: a stop request follows.
        Sleep(1);
        continue;
      }
      // S_OK means a filled sample, S_FALSE the end of the data, and anything else an error that
      // is also reported to the filter as EC_ERRORABORT.
      hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        // Downstream refused the sample (stopping, flushing or failed): stop pushing.
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        sample->Release();
        DeliverEndOfStream();
        return S_OK;
      } else {
        sample->Release();
        DeliverEndOfStream();
        m_pSourceFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    // A pause while streaming changes nothing; a stop is answered by ThreadProc.
    if (command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;
}
