/*
 * Builds the service's kernel objects in a fixed order: named events, then named file mappings
 * with a view of the to-service block, then the unnamed stop events. Each stage runs only when the
 * ones before it succeeded, and errors travel as Win32 codes with 0 for success. A failure at any
 * stage ends in the same close routine that releases a complete set, which works because the
 * record is zeroed before the first creation.
 */
#include "ServiceObjects.h"

#include <string.h>

#include "OvnLog.h"
#include "OvnUtil.h"
#include "ServiceLinkAccess.h"

namespace {

DWORD CreateEvents(ServiceObjects* o) {
  LinkSecurity security;
  if (!LinkSecurityBuild(&security, LINK_EVENT_USER_ACCESS)) return ERROR_INVALID_SECURITY_DESCR;
  const LinkNamedEvent events[] = {{&o->processCreate, g_serviceNames.processCreate},
                                   {&o->processCreateAck, g_serviceNames.processCreateAck},
                                   {&o->processKill, g_serviceNames.processKill},
                                   {&o->processKillAck, g_serviceNames.processKillAck},
                                   {&o->processStarted, g_serviceNames.processStarted},
                                   {&o->processHalt, g_serviceNames.processHalt},
                                   {&o->processHaltAck, g_serviceNames.processHaltAck}};
  DWORD error = 0;
  const LinkNamedEvent* failed = LinkCreateEvents(events, 7, &security, &error);
  if (failed)
    LogError("Error: %s (%d): failed to create named event: '%s', error = %d", __FILE__, __LINE__, failed->name,
             (int)error);
  LinkSecurityFree(&security);
  return failed ? error : 0;
}

DWORD CreateMappings(ServiceObjects* o) {
  LinkSecurity security;
  if (!LinkSecurityBuild(&security, LINK_MAPPING_USER_ACCESS)) return ERROR_INVALID_SECURITY_DESCR;
  DWORD error = 0;
  o->mapToService = LinkCreateMapping(g_serviceNames.cmdDataToService, CMD_TO_SERVICE_SIZE, &security, &error);
  // The second mapping is tried only when the first exists, so error holds the first failure and a
  // null mapToService tells the log below which of the two names it belongs to.
  if (o->mapToService)
    o->mapFromService =
        LinkCreateMapping(g_serviceNames.cmdDataFromService, CMD_FROM_SERVICE_SIZE, &security, &error);
  if (error)
    LogError("Error: %s (%d): failed to create file mapping: '%s', error = %d", __FILE__, __LINE__,
             o->mapToService ? g_serviceNames.cmdDataFromService : g_serviceNames.cmdDataToService, (int)error);
  LinkSecurityFree(&security);
  if (error) return error;
  // Only the to-service block gets a view here; the other block is kept as a handle alone.
  o->toService = static_cast<CmdDataToService*>(
      MapViewOfFile(o->mapToService, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, CMD_TO_SERVICE_SIZE));
  if (!o->toService) {
    error = GetLastError();
    LogError("Error: %s (%d): Could not map view of file (%d).", __FILE__, __LINE__, (int)error);
  }
  return error;
}

}  // namespace

DWORD CreateServiceObjects(ServiceObjects* o) {
  // CloseServiceObjects may run after a failure at any stage, so handles not reached yet must be
  // null rather than stack or heap leftovers.
  memset(o, 0, sizeof *o);
  DWORD error = CreateEvents(o);
  if (!error) error = CreateMappings(o);
  if (!error) {
    // Both are auto-reset and start unsignalled: one set releases one wait and then clears itself.
    o->stopRequest = CreateEventA(NULL, FALSE, FALSE, NULL);
    o->stopAck = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (!o->stopRequest || !o->stopAck) {
      error = GetLastError();
      LogError("Error: %s (%d): failed to create named event: '%s', error = %d", __FILE__, __LINE__, "(stop)",
               (int)error);
    }
  }
  if (error) CloseServiceObjects(o);
  return error;
}

void CloseServiceObjects(ServiceObjects* o) {
  // The helper takes a void**, so the typed pointer goes through a local and the field has to be
  // cleared separately.
  void* view = o->toService;
  OvnUnmapFileMap(&view);
  o->toService = NULL;
  // A handle added to ServiceObjects must be listed here too, or it stays open; the count follows
  // from the array.
  HANDLE* handles[] = {&o->processCreate, &o->processCreateAck, &o->processKill,    &o->processKillAck,
                       &o->processStarted, &o->processHalt,     &o->processHaltAck, &o->stopRequest,
                       &o->stopAck,       &o->mapToService,     &o->mapFromService};
  OvnCloseHandles(handles, sizeof handles / sizeof handles[0]);
}
