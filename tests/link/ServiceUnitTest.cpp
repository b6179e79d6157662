// The service program's pure parts and the link's access rights.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <wtsapi32.h>

#include <string>

#include "OvnLog.h"
#include "ServiceCommandLine.h"
#include "ServiceLink.h"
#include "ServiceLinkAccess.h"
#include "ServiceSessions.h"

// Checks the parts of the service and its link that can be tested without starting the service.
// Table-driven cases cover the run mode chosen from the command line, where a null, empty or
// inexact tail falls back to SVC_MODE_SERVICE, as well as the choice of a session and the block
// lengths. The remaining cases call the real Windows API: one reads back the log written while a
// session is chosen, the others create named kernel objects and inspect their access lists. Names
// there carry the process id, so parallel runs do not collide.
TEST(ServiceCommandLine, TheWholeTailChoosesTheRoleIgnoringCase) {
  struct {
    const char* tail;
    ServiceRunMode mode;
  } cases[] = {
      {"-install", SVC_MODE_INSTALL},      {"-Install", SVC_MODE_INSTALL},         {"-UNINSTALL", SVC_MODE_UNINSTALL},
      {"-uninstall", SVC_MODE_UNINSTALL},  {"-startprocess", SVC_MODE_SERVER},     {"-StartProcess", SVC_MODE_SERVER},
      {"", SVC_MODE_SERVICE},              {nullptr, SVC_MODE_SERVICE},            {"-install now", SVC_MODE_SERVICE},
      {" -install", SVC_MODE_SERVICE},     {"install", SVC_MODE_SERVICE},          {"-startprocess2", SVC_MODE_SERVICE},
  };
  for (auto& c : cases) EXPECT_EQ(ParseServiceMode(c.tail), c.mode) << (c.tail ? c.tail : "(null)");
}

TEST(ServiceCommandLine, ACommandLineThatDoesNotFitIsRefusedNotCut) {
  char buffer[SVC_COMMAND_LINE_CHARS];
  // "\"" + path + "\" -startprocess" takes the path's length plus 16 characters and the terminator.
  std::string fits(SVC_COMMAND_LINE_CHARS - 17, 'a'), tooLong(SVC_COMMAND_LINE_CHARS - 16, 'a');
  // Two quotes, one space and the 13 characters of -startprocess make 16, so this path gives
  // SVC_COMMAND_LINE_CHARS - 1 characters and the terminator takes the last place. One more
  // character must be refused.
  ASSERT_TRUE(FormatCommandLine(buffer, "\"%s\" %s", fits.c_str(), "-startprocess"));
  EXPECT_EQ(std::string(buffer), "\"" + fits + "\" -startprocess");
  EXPECT_FALSE(FormatCommandLine(buffer, "\"%s\" %s", tooLong.c_str(), "-startprocess"));
  // A refusal also empties the buffer, so a caller cannot go on with a shortened path.
  EXPECT_EQ(buffer[0], '\0');
}

TEST(ServiceSessions, TheFirstActiveSessionThenTheConsoleThenTheServicesOwn) {
  const SessionEntry none[1] = {};
  // Two active entries make both the order and the exclusion visible: the first active one is 3,
  // and with 3 excluded the choice moves on to 5. A count of 2 hides both and leaves the console
  // session.
  const SessionEntry typical[] = {{0, WTSDisconnected}, {2, WTSConnected}, {3, WTSActive}, {5, WTSActive}};
  struct {
    const SessionEntry* sessions;
    int count;
    DWORD console, excluded, expected;
    const char* reason;
  } cases[] = {
      {typical, 4, 1, NO_SESSION, 3, "first active"},
      {typical, 4, 1, 3, 5, "first active"},           // its user logged off
      {typical, 2, 1, NO_SESSION, 1, "console"},        // nobody logged on yet
      {none, 0, 1, NO_SESSION, 1, "console"},           // as Wine enumerates
      {none, 0, NO_SESSION, NO_SESSION, 0, "own session"},
  };
  for (auto& c : cases) {
    // Starting from an empty text makes the search below fail if the function never sets a reason.
    const char* reason = "";
    EXPECT_EQ(SelectTargetSession(c.sessions, c.count, c.console, c.excluded, &reason), c.expected);
    EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
  }
}

TEST(ServiceSessions, WithoutEnumeratedSessionsTheConsoleSessionIsTakenAndLogged) {
  WTS_SESSION_INFOA* info = nullptr;
  DWORD count = 0;
  ASSERT_TRUE(WTSEnumerateSessionsA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &info, &count));
  WTSFreeMemory(info);
  // The fallback can only be observed where the enumeration succeeds with no entries, so other
  // systems skip the test.
  if (count != 0) GTEST_SKIP() << "this system enumerates its sessions";
  char path[MAX_PATH];
  GetTempPathA(sizeof path, path);
  std::string base = std::string(path) + "link_sessions_" + std::to_string(GetCurrentProcessId());
  const char* paths[] = {base.c_str()};
  ASSERT_EQ(LogInit("sessions", 0, 0, 1, paths, 1, 0), 1);
  EXPECT_EQ(FindTargetSession(NO_SESSION), WTSGetActiveConsoleSessionId());
  // The log is shut down before its file is read and deleted, since Windows can refuse to delete a
  // file that is still open.
  LogShutdown();
  std::string log;
  if (FILE* f = fopen((base + ".txt").c_str(), "rb")) {
    char buf[4096];
    size_t n = fread(buf, 1, sizeof buf, f);
    log.assign(buf, n);
    fclose(f);
  }
  DeleteFileA((base + ".txt").c_str());
  EXPECT_NE(log.find("no active session enumerated, the active console session (0 sessions enumerated)"),
            std::string::npos) << log;
}

TEST(LinkBlocks, AnswersAndDataFitTheirBlocks) {
  struct {
    uint32_t id, length;
  } cases[] = {{OVN_INFO_STRENGTH, 4}, {OVN_INFO_QUALITY, 4}, {2, 0}, {3, 0}, {4, 0}, {OVN_INFO_BER, 4},
               {OVN_INFO_CHANNEL, 28}, {OVN_RSVD_INFO, 224}, {8, 0}, {0xFFFFFFFFu, 0}};
  for (auto& c : cases) EXPECT_EQ(LinkInfoAnswerLength(c.id), c.length) << c.id;
  // 87 * 188 is 16356 bytes, which must fit into the payload of one block.
  EXPECT_EQ(CMD_FROM_SERVICE_MAX_DATA, 87 * 188);
  EXPECT_LE(CMD_FROM_SERVICE_MAX_DATA, CMD_FROM_SERVICE_PAYLOAD);
}

namespace {

// The rights the access list of a kernel object grants to the given well-known account.
bool RightsOf(HANDLE object, WELL_KNOWN_SID_TYPE account, ACCESS_MASK* rights) {
  // The list points into the descriptor, so only the descriptor is freed, and only after the loop
  // has finished with the list.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd) !=
      ERROR_SUCCESS)
    return false;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sidSize = sizeof sid;
  CreateWellKnownSid(account, nullptr, sid, &sidSize);
  bool found = false;
  // A null list would mean full access for everyone. Here it yields no entry, so the function
  // returns false and the caller's assertion fails.
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    // The type is tested before the mask and SID are read, because other entry types may be laid
    // out differently. SidStart is the first word of a SID stored inside the entry itself.
    if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
        EqualSid(&ace->SidStart, sid)) {
      *rights = ace->Mask;
      found = true;
    }
  }
  LocalFree(sd);
  return found;
}

}  // namespace

TEST(LinkAccess, AuthenticatedUsersMaySignalAndUseTheBlocksAndNothingMore) {
  std::string tag = std::to_string(GetCurrentProcessId());
  LinkSecurity events, mappings;
  ASSERT_TRUE(LinkSecurityBuild(&events, LINK_EVENT_USER_ACCESS));
  ASSERT_TRUE(LinkSecurityBuild(&mappings, LINK_MAPPING_USER_ACCESS));
  DWORD error = 0;
  HANDLE event = LinkCreateEvent(("Global\\OvnLinkUnitEvent" + tag).c_str(), &events, &error);
  HANDLE mapping = LinkCreateMapping(("Global\\OvnLinkUnitMap" + tag).c_str(), 520, &mappings, &error);
  ASSERT_NE(event, nullptr);
  ASSERT_NE(mapping, nullptr);
  struct {
    HANDLE object;
    WELL_KNOWN_SID_TYPE account;
    ACCESS_MASK expected;
  } cases[] = {{event, WinAuthenticatedUserSid, SYNCHRONIZE | EVENT_MODIFY_STATE},
               {mapping, WinAuthenticatedUserSid, FILE_MAP_READ | FILE_MAP_WRITE},
               {event, WinLocalSystemSid, GENERIC_ALL},
               {event, WinBuiltinAdministratorsSid, GENERIC_ALL},
               {mapping, WinLocalSystemSid, GENERIC_ALL}};
  for (auto& c : cases) {
    ACCESS_MASK rights = 0;
    ASSERT_TRUE(RightsOf(c.object, c.account, &rights)) << c.account;
    // The masks are compared for equality, so an extra right fails the test just as a missing one
    // does.
    EXPECT_EQ(rights, c.expected) << c.account;
  }
  CloseHandle(event);
  CloseHandle(mapping);
  LinkSecurityFree(&events);
  LinkSecurityFree(&mappings);
}

TEST(LinkAccess, ANameSomeoneElseCreatedFirstIsNotUsed) {
  std::string tag = std::to_string(GetCurrentProcessId());
  std::string eventName = "Global\\OvnLinkUnitTaken" + tag, mapName = "Global\\OvnLinkUnitTakenMap" + tag;
  // Windows create calls do not fail on a taken name: they return a handle to the existing object
  // and report ERROR_ALREADY_EXISTS. The link's functions must turn that into a null result.
  HANDLE squatter = CreateEventA(nullptr, TRUE, TRUE, eventName.c_str());
  HANDLE squatterMap = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, mapName.c_str());
  LinkSecurity security;
  ASSERT_TRUE(LinkSecurityBuild(&security, LINK_EVENT_USER_ACCESS));
  DWORD error = 0;
  EXPECT_EQ(LinkCreateEvent(eventName.c_str(), &security, &error), nullptr);
  EXPECT_EQ(error, (DWORD)ERROR_ALREADY_EXISTS);
  // Cleared so that the code left by the event call cannot satisfy the check for the mapping.
  error = 0;
  EXPECT_EQ(LinkCreateMapping(mapName.c_str(), 520, &security, &error), nullptr);
  EXPECT_EQ(error, (DWORD)ERROR_ALREADY_EXISTS);
  LinkSecurityFree(&security);
  // These handles stay open until both checks are done, because a named object disappears with its
  // last handle.
  CloseHandle(squatter);
  CloseHandle(squatterMap);
}
