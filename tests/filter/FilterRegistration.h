// corvaneBDA registered with regsvr32 for the whole test program, as its installer registers it.
#pragma once

#include <string>

// regsvr32 /s (and /u) on the library beside the test program; its exit code.
unsigned long Regsvr32(bool unregister);
// The friendly names the system device enumerator lists in the BDA tuner category.
std::wstring ListedTuners();
