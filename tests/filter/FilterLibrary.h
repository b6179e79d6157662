// The capture filter as a television application gets it: from corvaneBDA.ax's class factory.
#pragma once

#include <windows.h>
#include <strmif.h>

// The CLSID the library registers (its string resource).
extern const CLSID kBdaFilterClsid;

// A new filter (a reference the caller releases), or null.
IBaseFilter* CreateBdaFilter();
// The library's DllCanUnloadNow: S_OK once none of its objects lives.
HRESULT BdaFilterCanUnloadNow();
