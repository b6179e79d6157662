// The television application hosting the filter, recognised by its executable's name, and the
// Windows version it runs on: both decide host-specific tuning behaviour.
#pragma once

struct BdaHost {
  bool mediaCenter = false;  // "ehrecvr.exe"
  bool kmPlayer = false;     // "KMPlayer.exe"
  bool digiBestTV = false;   // "DigiBestTV.exe"
  bool totalMedia = false;   // "TotalMedia.exe"
  bool windows7 = false;     // OS version 6.1
};

// From an executable name (compared case-insensitively) and an OS version, logging what it finds.
BdaHost RecogniseHost(const wchar_t* exeName, unsigned major, unsigned minor);
// The running process's host.
BdaHost DetectHost();
