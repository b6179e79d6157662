// Files of the periphery tests: this program's folder, its scenes, whole files as text.
#pragma once
#include <string>

// The folder of the test program (build/x64/bin), without a trailing backslash.
std::string OwnFolder();
// A scene of this folder's scenes, as configured beside the test programs.
std::string PeripheryScene(const char* name);
// Creates the folder and every missing level above it.
void CreateFolders(const std::string& folder);
// The whole file, or "" when it cannot be read.
std::string ReadText(const std::string& path);
