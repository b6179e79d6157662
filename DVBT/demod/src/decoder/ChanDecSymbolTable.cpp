/*
 * Prints one log row per symbol record, with a header repeated at intervals so that the columns
 * stay readable. The symbol counter decides how often headers and rows go through LogInfo rather
 * than LogToFile, and the state and the record's flags decide which columns are filled. The call
 * also writes to the record: in states 5 to 7 it stores the values that the row then prints.
 */
#include "ChanDecSymbolTable.h"

#include "ChanDecBlock.h"
#include "OvnIni.h"
#include "OvnLog.h"
#include "SymbolHandoff.h"

namespace {

// The column positions match the row formats below, so a change of width in one must be made in
// the other. This header has the additional DecS column.
const char kHeaderAdaptive[] =
    "    sym#  f si  gset  t0(usable)      dc           IQ        dphase     TPS  vrms2 C/N  is SINR  BER16sym  "
    "TSfail   TScount s DecS   Ccost";
const char kHeader[] =
    "    sym#  f si  gset  t0(usable)      dc           IQ        dphase     TPS  vrms2 C/N  is SINR  BER16sym  "
    "TSfail   TScount s Ccost";

}  // namespace

void ChanDecPrintSymbolTable(ChdThreadParamT* r, const ChanDecBlock* chd, const LogSettings* settings) {
  // With N of 2048 the intervals are four times as long: a header every 80 symbols instead of 20,
  // and a row through LogInfo every 40000 instead of 10000.
  const unsigned k = r->N == 2048 ? 4u : 1u;
  const unsigned m = (unsigned)r->symbolCounter;
  const int state = r->OfdmState;
  const int fine = settings ? settings->fineFile : 1;
  const char* header = chd->adaptiveDecoding ? kHeaderAdaptive : kHeader;
  if (m == 1)
    LogInfo("%s", header);
  else if (m % (20 * k) == 0) {
    if (m % (200000 * k) == 0)
      LogInfo("%s", header);
    else
      LogToFile(state >= 6 ? fine : -1, "%s", header);
  }
  // This must come before the row is chosen, since a state 5 record reaches the last format
  // through the flag set here. In other states the row prints what the record already holds.
  if (state >= 5 && state <= 7) {
    r->tablePower = r->power;
    r->tableSnr = r->snrEstimate;
    r->tableSinr = r->sinrDb;
    r->equalised = 1;
  }
  // A row goes to the log's front ends now and then, otherwise to the files only.
  const bool shown = m % (10000 * k) == 0;
  const int file = state == 6 || state == 7 ? fine : -1;
// Being a single expression, the macro can stand as the body of an if with an else after it.
#define ROW(fmt, ...)                        \
  (shown ? LogInfo(fmt, __VA_ARGS__) : LogToFile(file, fmt, __VA_ARGS__))
  if (state == 6 || state == 7) {
    const float perPacket = (float)chd->cost.cost / (float)chd->packets;  // inf or nan without packets
    // The same flag selects the header, so the DecS heading and its value appear together.
    if (chd->adaptiveDecoding)
      ROW("%8u %2d %2d 0x%04X %10u %6d%+6di %5.2f,%4.1f %+6.3f>%-+6.3f %1d>%1d  %-5.0f %4.1f %2d %4.1f %10.2e %6d %9.2e "
          "%1d   %1d    %.0f(%d) %c",
          (unsigned)r->tableCounter, r->tableFrame, r->tableSymbol, (unsigned)r->gainSet, (unsigned)r->t0, r->dcI, r->dcQ, r->iqGain,
          r->iqPhase, r->phaseError, r->smoothedPhaseError, r->tpsBit, r->tpsState, r->tablePower, r->tableSnr,
          r->tableBlendMode, r->tableSinr, r->ber16, r->failedPackets, (double)r->packets, state,
          chd->hpViterbi.adapt.state, perPacket, chd->packets, r->gpuLetter ? 'G' : 'C');
    else
      ROW("%8u %2d %2d 0x%04X %10u %6d%+6di %5.2f,%4.1f %+6.3f>%-+6.3f %1d>%1d  %-5.0f %4.1f %2d %4.1f %10.2e %6d %9.2e "
          "%1d %.0f(%d) %c",
          (unsigned)r->tableCounter, r->tableFrame, r->tableSymbol, (unsigned)r->gainSet, (unsigned)r->t0, r->dcI, r->dcQ, r->iqGain,
          r->iqPhase, r->phaseError, r->smoothedPhaseError, r->tpsBit, r->tpsState, r->tablePower, r->tableSnr,
          r->tableBlendMode, r->tableSinr, r->ber16, r->failedPackets, (double)r->packets, state, perPacket,
          chd->packets, r->gpuLetter ? 'G' : 'C');
  } else if (!r->phaseValid) {
    // Blanks take the place of the phase, TPS and later columns, which keeps the state under its
    // heading. This test precedes the equalised one, so a state 5 record without a valid phase
    // also ends here.
    ROW("%8u %2d %2d 0x%04X %10u %6d%+6di %5.2f,%4.1f                    %-5.0f %4.1f                                     %1d",
        (unsigned)r->tableCounter, r->tableFrame, r->tableSymbol, (unsigned)r->gainSet, (unsigned)r->t0, r->dcI, r->dcQ, r->iqGain, r->iqPhase,
        r->tablePower, r->tableSnr, state);
  } else if (!r->equalised) {
    ROW("%8u %2d %2d 0x%04X %10u %6d%+6di %5.2f,%4.1f %+6.3f>%-+6.3f %1d>%1d  %-5.0f %4.1f                                     %1d",
        (unsigned)r->tableCounter, r->tableFrame, r->tableSymbol, (unsigned)r->gainSet, (unsigned)r->t0, r->dcI, r->dcQ, r->iqGain, r->iqPhase,
        r->phaseError, r->smoothedPhaseError, r->tpsBit, r->tpsState, r->tablePower, r->tableSnr, state);
  } else {
    // Blend mode and SINR are filled in, while the error rate and packet counts, printed only in
    // states 6 and 7, stay blank.
    ROW("%8u %2d %2d 0x%04X %10u %6d%+6di %5.2f,%4.1f %+6.3f>%-+6.3f %1d>%1d  %-5.0f %4.1f %2d %4.1f                             %1d",
        (unsigned)r->tableCounter, r->tableFrame, r->tableSymbol, (unsigned)r->gainSet, (unsigned)r->t0, r->dcI, r->dcQ, r->iqGain, r->iqPhase,
        r->phaseError, r->smoothedPhaseError, r->tpsBit, r->tpsState, r->tablePower, r->tableSnr, r->tableBlendMode,
        r->tableSinr, state);
  }
#undef ROW
}
