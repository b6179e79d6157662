// Runs the test host under a television application's executable name, with the Windows version
// Wine reports to that name, and collects what it printed and what the filter logged.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct HostRun {
  DWORD exitCode = 0xFFFFFFFF;
  bool finished = false;  // within the time limit
  std::vector<std::string> out;  // stdout lines
  std::vector<std::string> log;  // the filter's log lines
  std::wstring outPath;          // the sink's file
  int CountOut(const std::string& prefix) const;
  int CountLog(const std::string& line) const;
  // The first stdout line with this prefix, or empty.
  std::string Out(const std::string& prefix) const;
};

// Copies bdahost.exe in under exeName (once) and sets Wine's Windows version for that name
// ("win7", "vista", "winxp", "win10").
void PrepareHost(const wchar_t* exeName, const wchar_t* windowsVersion);
// Runs it with the options and commands (after --out and --log, which it fills in).
HostRun RunHost(const wchar_t* exeName, const std::string& arguments, DWORD timeoutMs = 60000);
// Runs a program of the system (e.g. regsvr32) and returns its exit code (0xFFFFFFFF if it did not end).
DWORD RunProgram(const std::wstring& commandLine, DWORD timeoutMs = 60000);
// The folder of the test program, with its trailing backslash.
std::wstring TestProgramFolder();
// A field "name=value" of a line, or empty.
std::string Field(const std::string& line, const std::string& name);
