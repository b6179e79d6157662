// What the co-installer tests share with SetupAPI's side: the entry point loaded from
// bwxQ5coinst.dll, called with a code and context as SetupAPI calls it, and the folder in which
// the co-installer looks for the service program (made ready for a program to be put there).
#pragma once
#include <windows.h>

#include <setupapi.h>

#include <string>

class CoInstallerHost {
 public:
  CoInstallerHost();
  ~CoInstallerHost();
  bool Loaded() const { return entry_ != nullptr; }
  // CoInstallerEntry(code, no device, context {post, result}).
  DWORD Call(DI_FUNCTION code, BOOL postProcessing, DWORD installResult);
  // Unloads the library (its detach is logged) and loads it again.
  void Unload();
  void Load();

  // <Windows directory>\system32\brackwell\bwxQ5dvb\DVBT, created with every level above it.
  static std::string ServiceFolder();

 private:
  typedef DWORD(CALLBACK* EntryFn)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA, PCOINSTALLER_CONTEXT_DATA);
  HMODULE module_ = nullptr;
  EntryFn entry_ = nullptr;
};
