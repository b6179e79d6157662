// A worker thread that takes requests one at a time: a caller sends a request word and waits for
// the worker's reply; the worker blocks for requests or polls for them between pieces of work.
#pragma once

#include <windows.h>

#include "CritSec.h"

class CAMThread {
 public:
  CAMThread();
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the worker; false when it already runs or cannot be started.
  bool Create();
  // Sends a request and waits for the worker's reply; E_FAIL when no worker runs.
  DWORD CallWorker(DWORD request);
  // Waits until the worker has ended and forgets it.
  void Close();
  bool ThreadExists() const { return m_hThread != nullptr; }

  // On the worker: wait for the next request; look whether one is waiting without taking it;
  // answer the waiting request (every request gets exactly one reply).
  DWORD GetRequest();
  bool CheckRequest(DWORD* request);
  void Reply(DWORD result);

  // Serialises the callers of CallWorker.
  CCritSec m_AccessLock;
  // Held by the worker while it changes what its callers may look at.
  CCritSec m_WorkerLock;

 protected:
  virtual DWORD ThreadProc() = 0;

 private:
  static DWORD WINAPI InitialThreadProc(void* self);

  HANDLE m_hThread = nullptr;
  HANDLE m_hRequest;  // manual-reset: a request waits for its reply
  HANDLE m_hReply;    // auto-reset: the worker answered
  DWORD m_dwRequest = 0;
  DWORD m_dwReply = 0;
};
