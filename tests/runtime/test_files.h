// Scratch folders and file reading for the runtime tests.
#pragma once
#include <string>
#include <vector>

// A fresh folder under the temp folder, unique to this test program and call.
std::string MakeScratchDir(const char* tag);
std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);
std::vector<std::string> ListFiles(const std::string& dir);
void WriteFileText(const std::string& path, const std::string& text);
