#include "CoInstallerHost.h"

#include "TestFiles.h"

CoInstallerHost::CoInstallerHost() { Load(); }

CoInstallerHost::~CoInstallerHost() { Unload(); }

void CoInstallerHost::Load() {
  module_ = LoadLibraryA("bwxQ5coinst.dll");
  entry_ = module_ ? reinterpret_cast<EntryFn>(GetProcAddress(module_, "CoInstallerEntry")) : nullptr;
}

void CoInstallerHost::Unload() {
  if (module_) FreeLibrary(module_);
  module_ = nullptr;
  entry_ = nullptr;
}

DWORD CoInstallerHost::Call(DI_FUNCTION code, BOOL postProcessing, DWORD installResult) {
  COINSTALLER_CONTEXT_DATA context = {postProcessing, installResult, nullptr};
  return entry_(code, nullptr, nullptr, &context);
}

std::string CoInstallerHost::ServiceFolder() {
  char windows[MAX_PATH];
  GetSystemWindowsDirectoryA(windows, sizeof windows);
  std::string folder = std::string(windows) + "\\system32\\brackwell\\bwxQ5dvb\\DVBT";
  CreateFolders(folder);
  return folder;
}
