/*
 * Creates the link's named objects under an explicit access list and opens those that another
 * process has made. A creator first fills a LinkSecurity, passes it to the create calls and then
 * frees it. Creation insists on a new object, while opening insists on an existing one, so the two
 * sides cannot silently swap roles. The list functions stop at the first failure and leave the
 * handles made so far to the caller.
 */
#include "ServiceLinkAccess.h"

#include <stdint.h>
#include <string.h>

#include "OvnLog.h"

bool LinkSecurityBuild(LinkSecurity* s, DWORD userAccess) {
  // Zeroed first, so that LinkSecurityFree can run after a failure at any later step and release
  // just what was allocated.
  memset(s, 0, sizeof *s);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (!AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &s->sids[0]) ||
      !AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &s->sids[1]) ||
      !AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &s->sids[2])) {
    LogError("Error: %s (%d): AllocateAndInitializeSid failed, error = %d", __FILE__, __LINE__, (int)GetLastError());
    LinkSecurityFree(s);
    return false;
  }
  const DWORD access[3] = {GENERIC_ALL, GENERIC_ALL, userAccess};
  DWORD size = sizeof(ACL);
  // An ACE already counts the first DWORD of its SID as SidStart, hence the subtraction. With SIDs
  // of 12, 16 and 12 bytes the entries take 20, 24 and 20, and with the 8-byte header the list
  // needs 72.
  for (PSID sid : s->sids) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  s->acl = static_cast<PACL>(LocalAlloc(LPTR, size));
  bool ok = s->acl && InitializeAcl(s->acl, size, ACL_REVISION);
  for (int i = 0; ok && i < 3; ++i) ok = AddAccessAllowedAce(s->acl, ACL_REVISION, access[i], s->sids[i]);
  if (!ok) {
    LogError("Error: %s (%d): building the access list failed, error = %d", __FILE__, __LINE__, (int)GetLastError());
    LinkSecurityFree(s);
    return false;
  }
  if (!InitializeSecurityDescriptor(&s->descriptor, SECURITY_DESCRIPTOR_REVISION)) {
    LogError("Error: %s (%d): InitializeSecurityDescriptor failed", __FILE__, __LINE__);
    LinkSecurityFree(s);
    return false;
  }
  // The descriptor keeps a pointer to the list, and the attributes point into this same struct: do
  // not copy the struct or free it before the objects are created.
  if (!SetSecurityDescriptorDacl(&s->descriptor, TRUE, s->acl, FALSE)) {
    LogError("Error: %s (%d): SetSecurityDescriptorDacl failed", __FILE__, __LINE__);
    LinkSecurityFree(s);
    return false;
  }
  s->attributes.nLength = sizeof s->attributes;
  s->attributes.lpSecurityDescriptor = &s->descriptor;
  s->attributes.bInheritHandle = FALSE;
  return true;
}

void LinkSecurityFree(LinkSecurity* s) {
  for (PSID& sid : s->sids) {
    if (sid) FreeSid(sid);
    sid = NULL;
  }
  if (s->acl) LocalFree(s->acl);
  s->acl = NULL;
}

namespace {

HANDLE RefuseExisting(HANDLE h, DWORD* error) {
  // Read before CloseHandle can change it. Creating a name that exists still yields a valid
  // handle, and only this code tells the two cases apart.
  DWORD e = GetLastError();
  if (h && e != ERROR_ALREADY_EXISTS) {
    *error = 0;
    return h;
  }
  if (h) CloseHandle(h);
  *error = e ? e : ERROR_INVALID_HANDLE;
  return NULL;
}

}  // namespace

HANDLE LinkCreateEvent(const char* name, LinkSecurity* security, DWORD* error) {
  // Clears a leftover ERROR_ALREADY_EXISTS from an earlier call, which would make a new event look
  // like an existing one.
  SetLastError(0);
  return RefuseExisting(CreateEventA(&security->attributes, FALSE, FALSE, name), error);
}

HANDLE LinkCreateMapping(const char* name, DWORD size, LinkSecurity* security, DWORD* error) {
  SetLastError(0);
  return RefuseExisting(
      CreateFileMappingA(INVALID_HANDLE_VALUE, &security->attributes, PAGE_READWRITE, 0, size, name), error);
}

HANDLE LinkOpenEvent(const char* name) { return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name); }

const LinkNamedEvent* LinkOpenEvents(const LinkNamedEvent* events, size_t count, DWORD* error) {
  for (size_t i = 0; i < count; ++i) {
    *events[i].handle = LinkOpenEvent(events[i].name);
    // Entries after the failed one are not written, so the caller's handles must start out null
    // for its clean-up to tell which were opened.
    if (!*events[i].handle) {
      *error = GetLastError();
      return &events[i];
    }
  }
  return NULL;
}

const LinkNamedEvent* LinkCreateEvents(const LinkNamedEvent* events, size_t count, LinkSecurity* security,
                                       DWORD* error) {
  for (size_t i = 0; i < count; ++i) {
    *events[i].handle = LinkCreateEvent(events[i].name, security, error);
    if (!*events[i].handle) return &events[i];
  }
  return NULL;
}

void* LinkOpenFileMap(const char* name, DWORD size, HANDLE* mapping) {
  *mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
  if (!*mapping) {
    LogError("Error: %s (%d): Could not open file mapping object (%d).", __FILE__, __LINE__, (int)GetLastError());
    return NULL;
  }
  void* view = MapViewOfFile(*mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (!view) {
    LogError("Error: %s (%d): Could not map view of file (%d).", __FILE__, __LINE__, (int)GetLastError());
    CloseHandle(*mapping);
    *mapping = NULL;
    return NULL;
  }
  LogTrace("OvnOpenFileMap() Completed %s, base = 0x%p, len = 0x%11x", name, view, (unsigned)size);
  // The caller now owns two things, the view and the handle in *mapping, and releases both.
  return view;
}
