// The library's process-wide settings from its string resources, read once when it is loaded.
#pragma once

#include <windows.h>

#define IDS_FILTER_REG_KEY 101
#define IDS_FILTER_CLSID 102
#define IDS_FILTER_NAME 103

// HKLM key of Install_Dir and Demod_Type (resource 101).
extern wchar_t g_RegistryKey[260];
// The filter's friendly name (resource 103) and CLSID (resource 102).
extern wchar_t g_FilterName[260];
extern CLSID g_FilterClsid;

// Loads string resource id into buffer (size in characters); falls back to the default text when
// the resource is missing. 1 when the buffer holds a text, 0 when it could not be filled.
int LoadStringResource(UINT id, wchar_t* buffer, int size, const wchar_t* defaultText);
// Reads the three resources of the module (process attach).
void LoadFilterResources(HINSTANCE module);
// The module whose resources LoadStringResource reads; null before attach and after detach.
void SetResourceModule(HINSTANCE module);
