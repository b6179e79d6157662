/*
 * Supports the link tests from both ends: Child runs a program with its output in a log file, and
 * RawClient speaks the command protocol by hand over shared memory and events. Each direction has
 * one data block, a request event and an acknowledge event. Sequence numbers in the blocks tie an
 * acknowledgement to its command and tell a new message from one already taken. Open must succeed
 * before Send, Receive or Answer is used.
 */
#include "LinkHarness.h"

#include <tlhelp32.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "ServiceLinkAccess.h"

std::string BinDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(NULL, path, sizeof path);
  std::string dir(path, n);
  // Keeps everything up to and including the last separator, so a file name can be appended
  // directly.
  return dir.substr(0, dir.find_last_of("\\/") + 1);
}

std::string ScratchFile(const std::string& tag) {
  static int counter = 0;
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  // The process id separates test programs running at the same time, and the counter separates
  // calls within one.
  return std::string(temp) + "link_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter) +
         "_" + tag;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return 0;
  return ((uint64_t)a.nFileSizeHigh << 32) | a.nFileSizeLow;
}

bool Child::Start(const std::string& commandLine, const std::string& logPath) {
  log = logPath;
  // The child can write to the log only if the handle is inheritable, set by TRUE here, and
  // CreateProcessA is told to inherit handles.
  SECURITY_ATTRIBUTES sa = {sizeof sa, NULL, TRUE};
  HANDLE file = CreateFileA(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return false;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = file;
  si.hStdError = file;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi = {};
  // CreateProcessA takes a non-const command line, hence the copy.
  std::string cmd = commandLine;
  BOOL ok = CreateProcessA(NULL, &cmd[0], NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
  // The child has its own inherited handle by now, so the parent's is closed whether or not the
  // start succeeded.
  CloseHandle(file);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  process = pi.hProcess;
  pid = pi.dwProcessId;
  return true;
}

DWORD Child::Wait(DWORD ms) {
  if (!process) return 0;
  WaitForSingleObject(process, ms);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process, &code);
  return code;
}

// A child still running is ended with exit code 1, so a test that stops early leaves no process
// behind.
Child::~Child() {
  if (!process) return;
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
  CloseHandle(process);
}

std::vector<DWORD> ProcessesNamed(const char* exeName) {
  std::vector<DWORD> found;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 e = {};
  // Process32First fails unless the structure size is filled in beforehand.
  e.dwSize = sizeof e;
  for (BOOL more = Process32First(snap, &e); more; more = Process32Next(snap, &e))
    if (_stricmp(e.szExeFile, exeName) == 0) found.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return found;
}

RawClient::~RawClient() { Close(); }

bool RawClient::Open() {
  LinkSecurity security;
  if (!LinkSecurityBuild(&security, LINK_EVENT_USER_ACCESS)) return false;
  DWORD error = 0;
  toServiceRequest = LinkCreateEvent(g_serviceNames.cmdToServiceRequest, &security, &error);
  toServiceAck = LinkCreateEvent(g_serviceNames.cmdToServiceAck, &security, &error);
  fromServiceRequest = LinkCreateEvent(g_serviceNames.cmdFromServiceRequest, &security, &error);
  fromServiceAck = LinkCreateEvent(g_serviceNames.cmdFromServiceAck, &security, &error);
  // The security data is needed only while the events are created.
  LinkSecurityFree(&security);
  toService = static_cast<CmdDataToService*>(LinkOpenFileMap(g_serviceNames.cmdDataToService, CMD_TO_SERVICE_SIZE, &mapTo));
  fromService = static_cast<CmdDataFromService*>(
      LinkOpenFileMap(g_serviceNames.cmdDataFromService, CMD_FROM_SERVICE_SIZE, &mapFrom));
  // A partial failure leaves what was opened in the members, for Close or the destructor to
  // release.
  if (!toServiceRequest || !toServiceAck || !fromServiceRequest || !fromServiceAck || !toService || !fromService)
    return false;
  memset(toService, 0, sizeof *toService);
  // A zeroed block has sequence 0, equal to the initial lastMessage, so Receive does not take it
  // for a message.
  memset(fromService, 0, sizeof *fromService);
  toService->clientProcessId = GetCurrentProcessId();
  return true;
}

void RawClient::Close() {
  if (toService) UnmapViewOfFile(toService);
  if (fromService) UnmapViewOfFile(fromService);
  toService = nullptr;
  fromService = nullptr;
  for (HANDLE* h : {&toServiceRequest, &toServiceAck, &fromServiceRequest, &fromServiceAck, &mapTo, &mapFrom}) {
    if (*h) CloseHandle(*h);
    *h = NULL;
  }
}

bool RawClient::Send(int32_t command, int32_t argument, const void* payload, uint32_t length, DWORD timeoutMs) {
  toService->command = command;
  toService->argument = argument;
  if (payload && length <= CMD_TO_SERVICE_PAYLOAD) memcpy(toService->payload, payload, length);
  toService->payloadLength = length;
  toService->ackSequence = 0;
  // The first command gets number 1, so the 0 just written to ackSequence cannot pass for its
  // acknowledgement. The command, argument and payload are in place before the number and the
  // request event announce them.
  toService->sequence = ++sequence;
  // Drops a late acknowledgement of an earlier command; one that still slips through fails the
  // sequence comparison below and the wait goes on.
  ResetEvent(toServiceAck);
  SetEvent(toServiceRequest);
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    if (WaitForSingleObject(toServiceAck, timeoutMs) != WAIT_OBJECT_0) return false;
    if (toService->ackSequence == sequence) return true;
  }
  return false;
}

bool RawClient::Receive(CmdDataFromService* message, DWORD timeoutMs, bool ack) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    if (WaitForSingleObject(fromServiceRequest, timeoutMs - (GetTickCount() - start)) != WAIT_OBJECT_0)
      return false;
    // The event can be signalled again for a message already taken, for example one left
    // unacknowledged; its number is unchanged, so it is skipped.
    if (fromService->sequence == lastMessage) continue;
    memcpy(message, fromService, sizeof *message);
    lastMessage = message->sequence;
    if (ack) {
      // Acknowledged only after the whole block has been copied out. The number is written before
      // the event is set, so the server finds it when it wakes.
      fromService->ackSequence = message->sequence;
      SetEvent(fromServiceAck);
    }
    return true;
  }
  return false;
}
