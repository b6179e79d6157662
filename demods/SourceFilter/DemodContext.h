// The filter's binding to a demodulator library loaded at run time: the two exports, the interface
// block OvnDemodInit returns, and the mutex that serialises every call through the block against
// the library's teardown.
#pragma once

#include <windows.h>

#include "OvnDemodInterface.h"

class CDemodContext {
 public:
  CDemodContext();
  ~CDemodContext();
  CDemodContext(const CDemodContext&) = delete;
  CDemodContext& operator=(const CDemodContext&) = delete;

  // Resolves both exports; false (and nothing bound) when the library lacks either of them.
  bool BindDemodEntryPoints(HMODULE module);
  void ClearDemodEntryPoints();

  // interface := OvnDemodInit(appContext); the context comes back in every callback.
  void InitDemod(void* appContext);
  // OvnDemodUninit, only for a demodulator this context initialised.
  void UninitDemod();
  // START or STOP through the block; false when there is no block to send them through.
  bool StartDemod();
  bool StopDemod();
  void RegisterCallbacks(AVdataCallback data, ::StatusCallback status);
  void SetChannel(const DemodChannelParams& channel);
  // An information value (0 when no demodulator is initialised).
  int32_t GetInfo(uint32_t id);

  bool HasInterface();
  bool IsStopped() const { return m_stopped != 0; }

  // uninitMutex; waits and releases are skipped when it could not be created. It may be taken
  // again by the thread holding it.
  void Lock();
  void Unlock();

  // The callbacks registered with the demodulator; context is the CBDAFilter.
  static void StatusCallback(uint32_t status, float* value, void* context);
  static void DataCallback(const char* data, size_t length, size_t reserved, void* context, uint32_t flag);

 private:
  bool SendControl(uint32_t control, const wchar_t* line);
  // A call slot of the block, read under the mutex.
  template <class Slot>
  Slot Operation(Slot DemodInterface::*slot) const {
    return m_interface ? m_interface->*slot : nullptr;
  }

  HANDLE m_uninitMutex;
  volatile LONG m_stopped = 1;
  DemodInterface* m_interface = nullptr;
  OvnDemodInitFn m_init = nullptr;
  OvnDemodUninitFn m_uninit = nullptr;
};

// Holds uninitMutex for a scope.
class CDemodLock {
 public:
  explicit CDemodLock(CDemodContext* context) : m_context(context) { m_context->Lock(); }
  ~CDemodLock() { m_context->Unlock(); }
  CDemodLock(const CDemodLock&) = delete;
  CDemodLock& operator=(const CDemodLock&) = delete;

 private:
  CDemodContext* m_context;
};
