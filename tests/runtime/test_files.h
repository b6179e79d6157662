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

// Standard output of the process redirected into a file while it lives.
class StdoutCapture {
 public:
  explicit StdoutCapture(const std::string& path);
  // Ends the redirection and returns what was written.
  std::string Finish();

 private:
  std::string path_;
  int saved_;
};
