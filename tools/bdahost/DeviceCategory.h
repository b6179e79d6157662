// Filters listed in a category of the system device enumerator, as television applications find
// their tuners.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <functional>
#include <string>

// Calls visit with each listed filter's friendly name and moniker until it returns false.
void ForEachInCategory(const GUID& category, const std::function<bool(const std::wstring&, IMoniker*)>& visit);
// The friendly names, each followed by ';'.
std::wstring ListCategory(const GUID& category);
// The first filter of the category with that friendly name, created (a reference), or null.
IBaseFilter* CreateFromCategory(const GUID& category, const std::wstring& friendlyName);
