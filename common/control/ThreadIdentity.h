// The identity line every long-lived thread logs when it starts, and the vector library's version.
#pragma once

// Pins the calling thread to the process's processors and logs its identity followed by tail,
// for example "DemodProcessThread(): original".
void LogThreadIdentity(const char* tail);
// Logs the FFT and vector library's version record.
void LogVectorLibraryVersion();
