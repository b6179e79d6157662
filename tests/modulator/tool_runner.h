// Runs a tool from the test's bin folder and captures what it prints.
#pragma once

#include <string>
#include <vector>

struct ToolResult {
  int exitCode = -1;
  std::string out;  // standard output and standard error together
};

ToolResult RunTool(const std::string& commandLine);

// A file path of this test program's own in the temp folder.
std::string TempPath(const std::string& name);

std::vector<char> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const void* data, size_t size);
