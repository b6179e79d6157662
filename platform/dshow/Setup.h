// Registration helpers: the COM class of an in-process server and the listing of a filter in its
// filter category, as IAMovieSetup and DllRegisterServer need them.
#pragma once

#include <windows.h>
#include <strmif.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

// What a filter tells the filter mapper about itself: name, merit, pins and the category that lists it.
struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const WCHAR* strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
  const CLSID* clsCategory;
};

// HKCR\CLSID\{clsid}: the name as default value, InprocServer32 with the module path and the
// threading model.
HRESULT AMovieSetupRegisterServer(REFCLSID clsid, const wchar_t* name, const wchar_t* modulePath,
                                  const wchar_t* threadingModel);
// Deletes HKCR\CLSID\{clsid} with everything below it; a key that is not there is no error.
HRESULT AMovieSetupUnregisterServer(REFCLSID clsid);
// Lists the filter in its category (register) or takes it out (unregister).
HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* filter, IFilterMapper2* mapper, bool registering);
