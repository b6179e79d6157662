/*
 * Keeps one network type GUID, set at construction and replaceable through put__NetworkType, and
 * hands out copies of it.
 */
#include "TuningSpaceStandIn.h"

CTuningSpaceStandIn::CTuningSpaceStandIn(const GUID& networkType)
    : CSingleInterfaceObject(L"Tuning space stand-in"), m_networkType(networkType) {}

HRESULT STDMETHODCALLTYPE CTuningSpaceStandIn::GetTypeInfoCount(UINT* pctinfo) {
  // Zero is the COM answer for an object without type information, in line with GetTypeInfo
  // returning E_NOTIMPL.
  if (!pctinfo) return E_POINTER;
  *pctinfo = 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTuningSpaceStandIn::get__NetworkType(GUID* NetworkTypeGuid) {
  if (!NetworkTypeGuid) return E_POINTER;
  *NetworkTypeGuid = m_networkType;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CTuningSpaceStandIn::put__NetworkType(REFCLSID NetworkTypeGuid) {
  m_networkType = NetworkTypeGuid;
  return S_OK;
}
