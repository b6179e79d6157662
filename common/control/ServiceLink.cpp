/*
 * Builds the names under which client, service and server process find the same kernel objects,
 * and gives the answer size of each information id. The names land in g_serviceNames, which the
 * code that creates or opens the objects reads. CreateNameObjectStrings therefore has to run
 * before that code; until then each name is empty.
 */
#include "ServiceLink.h"

#include <stdio.h>

#include "OvnLog.h"
#include "OvnResourceIds.h"
#include "OvnUtil.h"

ServiceObjectNames g_serviceNames;

void CreateNameObjectStrings() {
  char service[SERVICE_NAME_LEN];
  OvnLoadString(IDS_SERVICE_NAME, service, sizeof service, "OvnDvbt");
  struct Entry {
    char* name;
    const char* suffix;
  };
  ServiceObjectNames& n = g_serviceNames;
  const Entry entries[] = {
      {n.cmdToServiceRequest, "CmdToServiceRequest"},   {n.cmdToServiceAck, "CmdToServiceAck"},
      {n.cmdDataToService, "CmdDataToService"},         {n.cmdFromServiceRequest, "CmdFromServiceRequest"},
      {n.cmdFromServiceAck, "CmdFromServiceAck"},       {n.cmdDataFromService, "CmdDataFromService"},
      {n.processCreate, "ProcessCreate"},               {n.processCreateAck, "ProcessCreateAck"},
      {n.processKill, "ProcessKill"},                   {n.processKillAck, "ProcessKillAck"},
      {n.processStarted, "ProcessStarted"},             {n.processHalt, "ProcessHalt"},
      {n.processHaltAck, "ProcessHaltAck"},
  };
  for (const Entry& e : entries) {
    snprintf(e.name, SERVICE_NAME_LEN, "Global\\%s%s", service, e.suffix);
    LogInfo("created name object string: '%s", e.name);
  }
}

uint32_t LinkInfoAnswerLength(uint32_t id) {
  switch (id) {
    case OVN_INFO_STRENGTH:
    case OVN_INFO_QUALITY:
    case OVN_INFO_BER:
      return sizeof(int32_t);
    case OVN_INFO_CHANNEL:
      return sizeof(DemodChannelParams);
    case OVN_RSVD_INFO:
      return sizeof(ReservedInfoRecord);
    default:
      return 0;
  }
}
