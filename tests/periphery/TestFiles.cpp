/*
 * Finds paths relative to the running program rather than the working directory, creates folder
 * chains and reads whole files.
 */
#include "TestFiles.h"

#include <windows.h>

#include <stdio.h>

std::string OwnFolder() {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string path(exe, n);
  return path.substr(0, path.find_last_of('\\'));
}

std::string PeripheryScene(const char* name) { return OwnFolder() + "\\periphery_scenes\\" + name; }

void CreateFolders(const std::string& folder) {
  // Each prefix is tried from the top down, as a folder needs its parent; failures, such as for
  // levels that exist, are ignored.
  for (size_t p = folder.find('\\'); p != std::string::npos; p = folder.find('\\', p + 1))
    CreateDirectoryA(folder.substr(0, p).c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
}

std::string ReadText(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  return text;
}
