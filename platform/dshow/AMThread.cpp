/*
 * Passes request words from callers to one worker thread and its answers back, through two events
 * and two plain fields. CallWorker stores a request, signals it and blocks. The worker picks it up
 * with GetRequest or CheckRequest, and its Reply frees the caller.
 */
#include "AMThread.h"

CAMThread::CAMThread()
    : m_hRequest(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hReply(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CAMThread::~CAMThread() {
  Close();
  if (m_hRequest) CloseHandle(m_hRequest);
  if (m_hReply) CloseHandle(m_hReply);
}

DWORD WINAPI CAMThread::InitialThreadProc(void* self) { return static_cast<CAMThread*>(self)->ThreadProc(); }

bool CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists() || !m_hRequest || !m_hReply) return false;
  m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, nullptr);
  return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD request) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  m_dwRequest = request;
  SetEvent(m_hRequest);
  WaitForSingleObject(m_hReply, INFINITE);
  return m_dwReply;
}

void CAMThread::Close() {
  // The exchange gives the handle to one caller of Close only, so it is closed once. The wait has
  // no limit, so ThreadProc must already be on its way out.
  HANDLE thread = InterlockedExchangePointer(&m_hThread, nullptr);
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

DWORD CAMThread::GetRequest() {
  WaitForSingleObject(m_hRequest, INFINITE);
  return m_dwRequest;
}

bool CAMThread::CheckRequest(DWORD* request) {
  if (WaitForSingleObject(m_hRequest, 0) != WAIT_OBJECT_0) return false;
  if (request) *request = m_dwRequest;
  return true;
}

void CAMThread::Reply(DWORD result) {
  m_dwReply = result;
  // Reset before the caller wakes: done afterwards, it could wipe out the signal of the next
  // caller's request.
  ResetEvent(m_hRequest);
  SetEvent(m_hReply);
}
