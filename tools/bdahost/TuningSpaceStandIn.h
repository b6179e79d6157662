// A tuning space that only knows its network type, as the network provider stand-in hands it out.
#pragma once

#include <windows.h>

#include <tuner.h>

#include "ComBase.h"

// Implements the whole of ITuningSpace so that it can be instantiated, but only the network type
// GUID and the type info count give real answers. Every other method returns E_NOTIMPL and leaves
// its output arguments untouched, so a caller must check the result before it reads them.
class CTuningSpaceStandIn : public CSingleInterfaceObject<ITuningSpace> {
 public:
  explicit CTuningSpaceStandIn(const GUID& networkType);

  // IDispatch: not scriptable.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Names cannot be resolved to dispatch ids, so late-bound callers get nowhere; the object has to
  // be used through its vtable.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // The double underscore matters: this pair carries the type as a GUID, while get_NetworkType and
  // put_NetworkType below carry it as a string and are not implemented.
  HRESULT STDMETHODCALLTYPE get__NetworkType(GUID* NetworkTypeGuid) override;
  HRESULT STDMETHODCALLTYPE put__NetworkType(REFCLSID NetworkTypeGuid) override;

  HRESULT STDMETHODCALLTYPE get_UniqueName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UniqueName(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FriendlyName(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FriendlyName(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CLSID(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NetworkType(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_NetworkType(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateTuneRequest(ITuneRequest**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumCategoryGUIDs(IEnumGUID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDeviceMonikers(IEnumMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultPreferredComponentTypes(IComponentTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultPreferredComponentTypes(IComponentTypes*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FrequencyMapping(BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_FrequencyMapping(BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DefaultLocator(ILocator**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_DefaultLocator(ILocator*) override { return E_NOTIMPL; }
  // No copy can be had this way; a second object has to be constructed with the same GUID.
  HRESULT STDMETHODCALLTYPE Clone(ITuningSpace**) override { return E_NOTIMPL; }

 private:
  // Read and written without a lock, so callers on several threads must do their own
  // synchronising.
  GUID m_networkType;
};
