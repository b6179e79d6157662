// COM object base: reference counting, aggregation and the count of live objects that decides
// whether a server library may be unloaded.
#pragma once

#include <windows.h>
#include <unknwn.h>

// The inner IUnknown of an object that can be aggregated: the outer object's QueryInterface reaches
// the inner object's interfaces through it, while the inner object's own interfaces delegate their
// IUnknown methods to the outer object.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Every object of the layer counts itself while it lives, so that DllCanUnloadNow can answer.
class CBaseObject {
 public:
  explicit CBaseObject(const wchar_t* name);
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;
  virtual ~CBaseObject();
  const wchar_t* Name() const { return m_pName; }
  static LONG ObjectsActive();

 private:
  const wchar_t* m_pName;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  // pUnk is the outer object when this one is aggregated, null otherwise.
  CUnknown(const wchar_t* name, IUnknown* pUnk);

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  // The IUnknown every interface of this object delegates to: the outer object or its own inner one.
  IUnknown* GetOwner() const { return m_pUnknown; }

 protected:
  volatile LONG m_cRef;

 private:
  IUnknown* const m_pUnknown;
};

// A small COM object with one interface and its own reference count (enumerators, class factories).
template <class Interface>
class CSingleInterfaceObject : public Interface, public CBaseObject {
 public:
  explicit CSingleInterfaceObject(const wchar_t* name) : CBaseObject(name) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_cRef); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG r = InterlockedDecrement(&m_cRef);
    if (r == 0) delete this;
    return r;
  }

 private:
  volatile LONG m_cRef = 0;
};

// The IUnknown of an object's own inner unknown.
inline IUnknown* InnerUnknown(INonDelegatingUnknown* p) { return reinterpret_cast<IUnknown*>(p); }

// Hands out an interface pointer with a reference taken; ppv must not be null.
HRESULT GetInterface(IUnknown* pUnk, void** ppv);

// The three IUnknown methods of every interface of a CUnknown, delegating to its owner.
#define DECLARE_IUNKNOWN                                                                     \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {               \
    return GetOwner()->QueryInterface(riid, ppv);                                            \
  }                                                                                          \
  ULONG STDMETHODCALLTYPE AddRef() override { return GetOwner()->AddRef(); }                 \
  ULONG STDMETHODCALLTYPE Release() override { return GetOwner()->Release(); }
