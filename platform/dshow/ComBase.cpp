/*
 * Keeps the counts that object lifetime rests on: a module-wide count of live objects, and a
 * reference count in each CUnknown whose last release deletes it.
 */
#include "ComBase.h"

namespace {
volatile LONG g_cActiveObjects = 0;
}

CBaseObject::CBaseObject(const wchar_t* name) : m_pName(name) { InterlockedIncrement(&g_cActiveObjects); }

CBaseObject::~CBaseObject() { InterlockedDecrement(&g_cActiveObjects); }

LONG CBaseObject::ObjectsActive() { return g_cActiveObjects; }

// The reference count starts at 0, so the creator must take the first reference. Without an outer
// object the owner is the object's own inner unknown, so delegated calls come back to its
// NonDelegating methods.
CUnknown::CUnknown(const wchar_t* name, IUnknown* pUnk)
    : CBaseObject(name), m_cRef(0), m_pUnknown(pUnk ? pUnk : InnerUnknown(this)) {}

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown) return GetInterface(InnerUnknown(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() { return InterlockedIncrement(&m_cRef); }

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease() {
  LONG r = InterlockedDecrement(&m_cRef);
  if (r == 0) {
    // A destructor that takes and drops a reference to itself must not delete the object twice.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return r;
}

HRESULT GetInterface(IUnknown* pUnk, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = pUnk;
  pUnk->AddRef();
  return S_OK;
}
