/*
 * Turns a class identifier into a COM object. DllGetClassObject finds the matching entry of
 * g_Templates and hands out a factory bound to it, whose CreateInstance then calls that entry's
 * creation function. DllCanUnloadNow answers from two counts, the server locks kept here and the
 * live CBaseObject instances. A factory is itself a CBaseObject, so one that a client still holds
 * keeps the library loaded.
 */
#include "ClassFactory.h"

#include <new>

HINSTANCE g_hInst = nullptr;

namespace {
volatile LONG g_cServerLocks = 0;
}

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CSingleInterfaceObject(L"Class factory"), m_pTemplate(pTemplate) {}

HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** pv) {
  if (!pv) return E_POINTER;
  *pv = nullptr;
  // An aggregating caller must ask for the inner unknown.
  if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  CUnknown* object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // Creation can report failure through hr and still return an object; nobody holds a reference to
  // it yet, so it is deleted directly.
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // The count starts at 0, so this temporary reference keeps the object alive during the query. If
  // the query fails, the release below takes the count from 1 to 0 and deletes the object.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(riid, pv);
  object->NonDelegatingRelease();
  return hr;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    InterlockedIncrement(&g_cServerLocks);
  } else {
    InterlockedDecrement(&g_cServerLocks);
  }
  return S_OK;
}

bool CClassFactory::IsLocked() { return g_cServerLocks > 0; }

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
  if (!pv) return E_POINTER;
  *pv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    if (!g_Templates[i].IsClassID(rClsID)) continue;
    CClassFactory* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
    if (!factory) return E_OUTOFMEMORY;
    factory->AddRef();
    *pv = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() { return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() ? S_FALSE : S_OK; }

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, void*) {
  switch (ulReason) {
    case DLL_PROCESS_ATTACH:
      g_hInst = hInstance;
      for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit) g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
      break;
    case DLL_PROCESS_DETACH:
      for (int i = 0; i < g_cTemplates; ++i)
        if (g_Templates[i].m_lpfnInit) g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
      break;
    default:
      break;
  }
  return TRUE;
}
