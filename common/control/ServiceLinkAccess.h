// Named objects of the link: their access rights, and creating and opening them.
#pragma once

#include <windows.h>

// What authenticated users may do with the link's events and blocks; LocalSystem and the
// Administrators group have full access.
#define LINK_EVENT_USER_ACCESS (SYNCHRONIZE | EVENT_MODIFY_STATE)
#define LINK_MAPPING_USER_ACCESS (FILE_MAP_READ | FILE_MAP_WRITE)

struct LinkSecurity {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  PSID sids[3];
  PACL acl;
};

// Builds the descriptor; false (logged, nothing left allocated) on failure.
bool LinkSecurityBuild(LinkSecurity* s, DWORD userAccess);
void LinkSecurityFree(LinkSecurity* s);

// Creates a named auto-reset event, not signalled. A name that already exists belongs to someone
// else: the handle is closed, null returned and *error set to ERROR_ALREADY_EXISTS.
HANDLE LinkCreateEvent(const char* name, LinkSecurity* security, DWORD* error);
// Creates a named page-file mapping of the given size, refusing an existing one in the same way.
HANDLE LinkCreateMapping(const char* name, DWORD size, LinkSecurity* security, DWORD* error);
// Opens a named event for waiting and signalling only.
HANDLE LinkOpenEvent(const char* name);

// A handle to fill and the name of the event behind it.
struct LinkNamedEvent {
  HANDLE* handle;
  const char* name;
};
// Opens (or creates, as LinkCreateEvent does) each event in turn. Returns the first one that
// failed, with the error in *error, or null when all are there; the caller closes what was made.
const LinkNamedEvent* LinkOpenEvents(const LinkNamedEvent* events, size_t count, DWORD* error);
const LinkNamedEvent* LinkCreateEvents(const LinkNamedEvent* events, size_t count, LinkSecurity* security,
                                       DWORD* error);
// Opens a named mapping for reading and writing and maps all of it; null (logged) on failure.
void* LinkOpenFileMap(const char* name, DWORD size, HANDLE* mapping);
