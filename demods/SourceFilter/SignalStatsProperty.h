// The signal-statistics property set both pins answer: strength, quality, presence and lock as
// 32-bit values.
#pragma once

#include <windows.h>

class CBDADeviceSettings;

HRESULT GetSignalStatsProperty(CBDADeviceSettings* settings, DWORD id, void* buffer, DWORD length, DWORD* returned);
// KSPROPERTY_SUPPORT_GET for ids 0 to 3, E_PROP_ID_UNSUPPORTED for the others.
HRESULT QuerySignalStatsSupport(DWORD id, DWORD* support);
