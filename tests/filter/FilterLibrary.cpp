/*
 * Loads corvaneBDA.ax into the test process and reaches it through its exports DllGetClassObject
 * and DllCanUnloadNow, so creating a filter here does not go through the COM registration.
 */
#include "FilterLibrary.h"

const CLSID kBdaFilterClsid = {0xBBF19B1F, 0x1DDE, 0x4668, {0x92, 0x19, 0xE8, 0x93, 0xCC, 0x7B, 0x17, 0xAE}};

namespace {

HMODULE Library() {
  // Loaded once and kept for the test program's life.
  static HMODULE module = LoadLibraryW(L"corvaneBDA.ax");
  return module;
}

}  // namespace

IBaseFilter* CreateBdaFilter() {
  auto getClassObject =
      reinterpret_cast<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(GetProcAddress(Library(), "DllGetClassObject"));
  if (!getClassObject) return nullptr;
  IClassFactory* factory = nullptr;
  if (FAILED(getClassObject(kBdaFilterClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  IBaseFilter* filter = nullptr;
  // A failed creation is turned into null, so the factory is released on both paths and the caller
  // need only test the pointer.
  if (FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)))) filter = nullptr;
  factory->Release();
  return filter;
}

HRESULT BdaFilterCanUnloadNow() {
  auto canUnload = reinterpret_cast<HRESULT(WINAPI*)()>(GetProcAddress(Library(), "DllCanUnloadNow"));
  return canUnload ? canUnload() : E_FAIL;
}
