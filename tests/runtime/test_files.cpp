/*
 * Gives the tests fresh folders, whole-file reading and writing, sorted listings and a temporary
 * redirection of standard output. Files are read and written in binary mode, so tests compare
 * exact line ends. A capture starts in its constructor and ends with one call of Finish, which
 * reads the file back.
 */
#include "test_files.h"
#include <windows.h>
#include <algorithm>
#include <io.h>
#include <stdio.h>

std::string MakeScratchDir(const char* tag) {
  // Moves on with every attempt, so no name is tried twice in a process.
  static int serial = 0;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  char dir[MAX_PATH];
  // Process ids repeat across runs in one prefix: take the first name not used yet.
  do snprintf(dir, sizeof(dir), "%sovn_%s_%lu_%d", temp, tag, GetCurrentProcessId(), serial++);
  while (!CreateDirectoryA(dir, nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
  return dir;
}

std::string ReadFileText(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  // Differs from the result for an empty file, so a comparison tells the two apart.
  if (!f) return "<missing>";
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, got);
  fclose(f);
  return text;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFileText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

StdoutCapture::StdoutCapture(const std::string& path) : path_(path) {
  fflush(stdout);
  // Keeps the old output reachable, as freopen replaces it.
  saved_ = _dup(1);
  freopen(path.c_str(), "w", stdout);
}

std::string StdoutCapture::Finish() {
  // Buffered text would otherwise go to the restored output.
  fflush(stdout);
  _dup2(saved_, 1);
  _close(saved_);
  return ReadFileText(path_);
}
