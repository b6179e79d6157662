/*
 * Makes the calls into the demodulator library under one mutex, so that a call through the
 * interface block cannot overlap the teardown that nulls it. BindDemodEntryPoints has to come
 * before InitDemod, and InitDemod before any control, callback, channel or information call. At
 * the end UninitDemod has to run before ClearDemodEntryPoints, because it needs the bound export.
 */
#include "DemodContext.h"

#include "FilterLog.h"

CDemodContext::CDemodContext() : m_uninitMutex(CreateMutexW(nullptr, FALSE, nullptr)) {
  if (!m_uninitMutex) FilterLog(L"Failed to create uninitMutex: err = %ld)", static_cast<long>(GetLastError()));
}

CDemodContext::~CDemodContext() {
  if (m_uninitMutex) CloseHandle(m_uninitMutex);
}

void CDemodContext::Lock() {
  if (m_uninitMutex) WaitForSingleObject(m_uninitMutex, INFINITE);
}

void CDemodContext::Unlock() {
  if (m_uninitMutex) ReleaseMutex(m_uninitMutex);
}

bool CDemodContext::BindDemodEntryPoints(HMODULE module) {
  CDemodLock lock(this);
  m_init = reinterpret_cast<OvnDemodInitFn>(GetProcAddress(module, "OvnDemodInit"));
  m_uninit = reinterpret_cast<OvnDemodUninitFn>(GetProcAddress(module, "OvnDemodUninit"));
  // A demodulator that could be started but not shut down would be freed under its own threads.
  if (m_init && m_uninit) return true;
  m_init = nullptr;
  m_uninit = nullptr;
  return false;
}

// Once m_uninit is null, UninitDemod would only forget the block and leave the demodulator
// running.
void CDemodContext::ClearDemodEntryPoints() {
  CDemodLock lock(this);
  m_init = nullptr;
  m_uninit = nullptr;
}

void CDemodContext::InitDemod(void* appContext) {
  CDemodLock lock(this);
  if (m_init) m_interface = m_init(appContext);
}

void CDemodContext::UninitDemod() {
  CDemodLock lock(this);
  // A null block means OvnDemodInit refused this filter (another one in the process owns the
  // demodulator): shutting it down would stop the other filter's demodulator.
  if (m_interface && m_uninit) m_uninit();
  m_interface = nullptr;
  m_stopped = 1;
}

bool CDemodContext::SendControl(uint32_t control, const wchar_t* line) {
  CDemodLock lock(this);
  // Null both when there is no block and when the block leaves this slot empty; either way nothing
  // is sent and m_stopped keeps its value.
  auto send = Operation(&DemodInterface::OvnDemodSendControl);
  if (!send) return false;
  FilterLog(line);
  send(control, nullptr);
  m_stopped = control == OVN_CONTROL_STOP;
  return true;
}

bool CDemodContext::StartDemod() { return SendControl(OVN_CONTROL_START, L"CDemodContext::StartDemod()"); }

bool CDemodContext::StopDemod() { return SendControl(OVN_CONTROL_STOP, L"CDemodContext::StopDemod()"); }

// An empty slot skips only its own registration, so one callback can be registered without the
// other.
void CDemodContext::RegisterCallbacks(AVdataCallback data, ::StatusCallback status) {
  CDemodLock lock(this);
  if (auto reg = Operation(&DemodInterface::OvnDemodRegisterDataCallback)) reg(data);
  if (auto reg = Operation(&DemodInterface::OvnDemodRegisterStatusCallback)) reg(status);
}

void CDemodContext::SetChannel(const DemodChannelParams& channel) {
  CDemodLock lock(this);
  if (auto set = Operation(&DemodInterface::OvnDemodSetChannel)) set(&channel);
}

int32_t CDemodContext::GetInfo(uint32_t id) {
  CDemodLock lock(this);
  int32_t value = 0;
  // The library writes through the pointer, so the 0 set above is what the caller gets when there
  // is no slot to call.
  if (auto get = Operation(&DemodInterface::OvnDemodGetInfo)) get(id, &value);
  return value;
}

bool CDemodContext::HasInterface() {
  CDemodLock lock(this);
  return m_interface != nullptr;
}
