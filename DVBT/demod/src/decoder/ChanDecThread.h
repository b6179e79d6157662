// The decoder thread.
#pragma once

#include <windows.h>

// The thread routine; the argument is the demodulator context.
DWORD WINAPI OfdmSymChanDecodeThread(LPVOID context);
