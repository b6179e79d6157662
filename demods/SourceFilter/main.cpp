// The library's entry point, its string resources, the class factory's template and COM
// registration.
#include "main.h"

#include <strmif.h>
#include <uuids.h>
#include <wchar.h>

#include <new>

#include "BDAFilter.h"
#include "BdaGuids.h"
#include "ClassFactory.h"
#include "FilterLog.h"

// The prefix is joined to format at compile time, so format must be a wide string literal. The ##
// drops the comma when no arguments follow.
#define MAIN_ERROR(format, ...) FilterLog(L"Error: %s (%d): " format, L"main", __LINE__, ##__VA_ARGS__)

namespace {

const wchar_t kDefaultRegistryKey[] = L"SOFTWARE\\CorvaneLumavue";
const wchar_t kDefaultFilterClsid[] = L"{003100D7-9C61-47D7-81C0-0ED011EDC480}";
const wchar_t kDefaultFilterName[] = L"Corvane BDA filter";
const DWORD kCategoryMerit = 0x600000;

HINSTANCE g_hResourceModule = nullptr;

// There are two ways to fail: a null return with E_OUTOFMEMORY, or an object whose constructor put
// a failure in *phr. Callers have to check both and delete the object in the second case.
CUnknown* CALLBACK CreateInstance(IUnknown* pUnkOuter, HRESULT* phr) {
  CBDAFilter* filter = new (std::nothrow) CBDAFilter(pUnkOuter, g_FilterClsid, phr);
  if (!filter) *phr = E_OUTOFMEMORY;
  return filter;
}

// Asks the filter's IAMovieSetup to take its listing out and, when registering, to enter it again.
HRESULT SetUpFilter(bool registering) {
  HRESULT hr = S_OK;
  CUnknown* object = CreateInstance(nullptr, &hr);
  if (!object) return hr;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // Up to here the object is ended with delete; from here on its references govern it, and the
  // matching release is at the end.
  object->NonDelegatingAddRef();
  IAMovieSetup* setup = nullptr;
  hr = object->NonDelegatingQueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup));
  if (SUCCEEDED(hr)) {
    // When registering, this result is overwritten by that of Register, so having no earlier
    // listing to remove does not make a first registration fail.
    hr = setup->Unregister();
    if (registering) hr = setup->Register();
    setup->Release();
  }
  object->NonDelegatingRelease();
  return hr;
}

// COM calls the registration entry points in an initialised apartment; regsvr32 may not.
class CComScope {
 public:
  CComScope() : m_hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~CComScope() {
    // S_FALSE, for a thread that was already initialised, is also a success and has to be
    // balanced. A failure such as RPC_E_CHANGED_MODE added nothing, so uninitialising would undo
    // somebody else's call.
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }

 private:
  HRESULT m_hr;
};

}  // namespace

wchar_t g_RegistryKey[260];
wchar_t g_FilterName[260];
CLSID g_FilterClsid;

// The entry is built from the addresses of the two globals, whose contents LoadFilterResources
// fills in at process attach. g_cTemplates has to match the number of entries.
CFactoryTemplate g_Templates[] = {{g_FilterName, &g_FilterClsid, CreateInstance, nullptr, nullptr}};
int g_cTemplates = 1;

void SetResourceModule(HINSTANCE module) { g_hResourceModule = module; }

// Returns 1 when buffer holds the resource's text or the default, and 0 when it could supply
// neither. A missing module handle is logged and then treated like a missing string.
int LoadStringResource(UINT id, wchar_t* buffer, int size, const wchar_t* defaultText) {
  if (!buffer || size <= 0) {
    MAIN_ERROR(L"invalid parameters");
    return 0;
  }
  if (!g_hResourceModule) {
    MAIN_ERROR(L"invalid resource module handle");
  } else if (LoadStringW(g_hResourceModule, id, buffer, size) > 0) {
    FilterLog(L"loaded string resource %d: '%s'", static_cast<int>(id), buffer);
    return 1;
  } else {
    MAIN_ERROR(L"failed to load string resource %d from module %d, error = %d", static_cast<int>(id),
               static_cast<int>(reinterpret_cast<INT_PTR>(g_hResourceModule)), static_cast<int>(GetLastError()));
  }
  if (!defaultText) return 0;
  // wcsncpy adds no terminator when the text fills the count, so the last element is set by hand;
  // a size of 260 keeps at most 259 characters.
  wcsncpy(buffer, defaultText, size - 1);
  buffer[size - 1] = 0;
  FilterLog(L"failed to load string resource %d, using default: %s", static_cast<int>(id), buffer);
  return 1;
}

void LoadFilterResources(HINSTANCE module) {
  // Has to come first, because LoadStringResource reads its strings through this handle.
  SetResourceModule(module);
  wchar_t clsid[260];
  LoadStringResource(IDS_FILTER_CLSID, clsid, 260, kDefaultFilterClsid);
  // Text that does not parse as a class id is replaced by the built-in one, so that a bad resource
  // does not leave the filter with a null id.
  if (FAILED(CLSIDFromString(clsid, &g_FilterClsid))) CLSIDFromString(kDefaultFilterClsid, &g_FilterClsid);
  LoadStringResource(IDS_FILTER_REG_KEY, g_RegistryKey, 260, kDefaultRegistryKey);
  LoadStringResource(IDS_FILTER_NAME, g_FilterName, 260, kDefaultFilterName);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, void* reserved) {
  BOOL result = DllEntryPoint(hInstance, reason, reserved);
  if (reason == DLL_PROCESS_ATTACH) {
    LoadFilterResources(hInstance);
    // Libraries the filter loads by name are found beside it.
    wchar_t folder[MAX_PATH] = L"";
    DWORD n = GetModuleFileNameW(hInstance, folder, MAX_PATH);
    // A result of MAX_PATH means the path was cut, and its last backslash might then end the wrong
    // folder; in that case the search path is left alone.
    if (n > 0 && n < MAX_PATH) {
      if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = 0;
      // The process has a single such folder, so the call in LoadDemodDll later replaces this one.
      SetDllDirectoryW(folder);
    }
  } else if (reason == DLL_PROCESS_DETACH) {
    SetResourceModule(nullptr);
  }
  return result;
}

// Creates the category, then registers the COM server, then lists the filter, each step only if
// the one before succeeded. A failure returns at once with its code, and the steps already done
// are not undone.
STDAPI DllRegisterServer() {
  FilterLog(L"Regserver!!!!");
  CComScope com;
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  hr = mapper->CreateCategory(KSCATEGORY_BDA_NETWORK_TUNER, kCategoryMerit, L"BDA Source Filters");
  if (SUCCEEDED(hr)) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(g_hInst, path, MAX_PATH);
    hr = AMovieSetupRegisterServer(g_FilterClsid, g_FilterName, path, L"Both");
  }
  // The filter lists itself in the BDA tuner category, where television applications look for it.
  if (SUCCEEDED(hr)) hr = SetUpFilter(true);
  mapper->Release();
  // Other success codes, such as S_FALSE, are reported as plain S_OK.
  return FAILED(hr) ? hr : S_OK;
}

STDAPI DllUnregisterServer() {
  CComScope com;
  IFilterMapper2* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper));
  if (FAILED(hr)) return hr;
  hr = SetUpFilter(false);
  // Runs even when the listing could not be removed, so one failure does not leave both
  // registrations behind. The first failure is the one returned.
  HRESULT server = AMovieSetupUnregisterServer(g_FilterClsid);
  if (SUCCEEDED(hr)) hr = server;
  mapper->Release();
  return FAILED(hr) ? hr : S_OK;
}
