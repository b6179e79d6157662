/*
 * Walks a system device category and gives each readable friendly name to a callback. Listing and
 * creating by name are both built on that walk: one callback collects names, the other stops at a
 * match and binds it. COM must be initialised on the calling thread.
 */
#include "DeviceCategory.h"

#include <uuids.h>

void ForEachInCategory(const GUID& category, const std::function<bool(const std::wstring&, IMoniker*)>& visit) {
  ICreateDevEnum* devices = nullptr;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))))
    return;
  IEnumMoniker* monikers = nullptr;
  // An empty category gives S_FALSE and no enumerator, so a plain success test would not do.
  if (devices->CreateClassEnumerator(category, &monikers, 0) == S_OK) {
    IMoniker* moniker = nullptr;
    bool more = true;
    while (more && monikers->Next(1, &moniker, nullptr) == S_OK) {
      IPropertyBag* bag = nullptr;
      if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
        VARIANT name;
        VariantInit(&name);
        // An entry without a readable string name is skipped and the walk goes on.
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR)
          more = visit(name.bstrVal, moniker);
        VariantClear(&name);
        bag->Release();
      }
      // The walk's reference ends here; a visitor that keeps the moniker needs its own.
      moniker->Release();
    }
    monikers->Release();
  }
  devices->Release();
}

std::wstring ListCategory(const GUID& category) {
  std::wstring names;
  ForEachInCategory(category, [&](const std::wstring& name, IMoniker*) {
    names += name + L";";
    return true;
  });
  return names;
}

IBaseFilter* CreateFromCategory(const GUID& category, const std::wstring& friendlyName) {
  IBaseFilter* filter = nullptr;
  ForEachInCategory(category, [&](const std::wstring& name, IMoniker* moniker) {
    // The match is exact, including case.
    if (name != friendlyName) return true;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
      filter = nullptr;
    // The search ends at the first match even if binding failed, and the result is then null.
    return false;
  });
  return filter;
}
