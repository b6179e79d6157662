// Test helpers for the inter-process link: child processes with their output in a file, and a
// client played by hand straight on the shared blocks.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ServiceLink.h"

// The folder the test programs and the programs under test run from, with a trailing backslash.
std::string BinDir();
// A fresh file name in the temp folder, unique to this process.
std::string ScratchFile(const std::string& tag);
std::string ReadText(const std::string& path);
// The file's size, 0 when it does not exist.
uint64_t FileSize(const std::string& path);

// A program run with its standard output and error appended to logPath.
struct Child {
  HANDLE process = NULL;
  DWORD pid = 0;
  std::string log;
  bool Start(const std::string& commandLine, const std::string& logPath);
  // Waits for it to end; its exit code, or STILL_ACTIVE after the time-out.
  DWORD Wait(DWORD ms);
  std::string Output() const { return ReadText(log); }
  ~Child();
};

// The process ids of the running processes started from the named executable.
std::vector<DWORD> ProcessesNamed(const char* exeName);

// Plays a client: creates the command events and opens both blocks as a client does, then
// writes commands and takes messages by hand.
class RawClient {
 public:
  ~RawClient();
  bool Open();
  void Close();
  // Writes the block, signals the server and waits for the acknowledgement of this command.
  bool Send(int32_t command, int32_t argument, const void* payload, uint32_t length, DWORD timeoutMs = 5000);
  // The block as the server left it after the last Send.
  const CmdDataToService& Answer() const { return *toService; }
  // Waits for the next message; ack false leaves it unacknowledged.
  bool Receive(CmdDataFromService* message, DWORD timeoutMs, bool ack = true);

  CmdDataToService* toService = nullptr;
  CmdDataFromService* fromService = nullptr;
  HANDLE toServiceRequest = NULL, toServiceAck = NULL, fromServiceRequest = NULL, fromServiceAck = NULL;

 private:
  HANDLE mapTo = NULL, mapFrom = NULL;
  uint32_t sequence = 0, lastMessage = 0;
};
