// Loading of the DVB-T table libraries by full path: from the folder of the module that holds the
// demodulator (where the libraries ship beside it), else from the install folder of the standard.
// A same-named library elsewhere on the search path is never picked up.
#pragma once

#include <windows.h>

// The library's handle and its export, or null (nothing stays loaded) when the library or the
// export is missing.
HMODULE DemodLoadTableLibrary(const char* name, const char* exportName, FARPROC* exportOut);
