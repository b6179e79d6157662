// The filter's log: one wide line of at most 255 characters per call, to the debugger output.
#pragma once

// printf-style with the wide conventions of the Windows runtime (%s takes a wide string).
void FilterLog(const wchar_t* format, ...);
