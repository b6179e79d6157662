// The library entry points shared by Kestreldem and Kestrelsvc.
#pragma once

#include "OvnDemodInterface.h"

extern "C" {
__declspec(dllexport) DemodInterface* OvnDemodInit(void* appContext);
__declspec(dllexport) void OvnDemodUninit(void);
}

// Standalone and server mode: logging from the INI file, the control layer and the smart tuner's
// settings. Returns the interface block or null.
DemodInterface* InitDemodControl(DemodRunMode mode, void* appContext);
// Control exit, smart tuner exit and logging shut-down.
void UninitDemodLocal();
