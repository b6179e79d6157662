// Choosing and loading the demodulator library: the broadcast types, their folders under the
// install directory and the registry settings that pick them.
#pragma once

#include <windows.h>

class CDemodContext;

// The broadcast type a demodulator library is chosen for.
enum DemodLibraryType : int {
  DEMOD_LIB_NONE = -1,
  DEMOD_LIB_DVBT = 0,
  DEMOD_LIB_ISDBT_1SEG = 1,
  DEMOD_LIB_ISDBT = 2,
  DEMOD_LIB_ATSC = 3
};

// A REG_SZ value under HKLM\<filter registry key> into buffer (size in bytes, terminated): the
// bytes read, or 0 when the key or value is missing, is not a string or does not fit. A missing
// value leaves an empty string.
DWORD ReadRegistryString(wchar_t* buffer, DWORD sizeBytes, const wchar_t* valueName);

// Loads the library for *type (which Demod_Type may replace unless the host is Media Center) from
// its folder under Install_Dir by full path and binds its exports; writes back the type used.
// Null when nothing was loaded.
HMODULE LoadDemodDll(CDemodContext* context, bool mediaCenterHost, int* type);

typedef HMODULE (*DemodLibraryLoader)(CDemodContext* context, bool mediaCenterHost, int* type);
