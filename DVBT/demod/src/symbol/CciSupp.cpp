// Co-channel-interference suppression is not built yet: it stays off and leaves every symbol as it
// is, and says so once in the log.
#include "CciSupp.h"

#include "OvnLog.h"
#include "SymbolSetup.h"

namespace {
bool g_noted;
}

void cciAcqSetup(DemodHandle*) {}

int CCIsupp(OfdmBlock* hofdm, vfc32*, float*) {
  if (!g_noted) {
    g_noted = true;
    LogToFile(-1, "CCIsupp: co-channel interference suppression not available, symbols left as they are [%d]",
              hofdm->symbolCounter);
  }
  return -1;
}
