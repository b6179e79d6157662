/*
 * Sets up the demodulator context for a tune, tears it down and reports its state. DemodStart
 * copies the channel and control settings into the handle, replaces unusable values, marks the
 * sub-blocks as not built and leaves demodState at DEMOD_RESET_PENDING, which makes the next
 * acquisition step build everything anew. DemodDestruct releases what acquisition and OFDM set-up
 * built before it turns to the decoder. DemodGetReservedInfo writes neutral values first and
 * overwrites only those whose source exists, so it can answer at any stage.
 */
#include "DVBTAPI.h"

#include <time.h>

#include "acquisition/AcqAttempts.h"
#include "acquisition/AcqDriver.h"
#include "decoder/ChanDec.h"
#include "DemodProcess.h"
#include "OvnDemodControl.h"
#include "OvnIni.h"
#include "OvnLog.h"
#include "OvnUtil.h"
#include "ovn_sta.h"

namespace {

const int kDefaultSetpointMv = 100;

void LogBanner(const DemodChannelParams& ch) {
  char date[25], clock[25], standard[16] = "";
  _strdate_s(date, sizeof date);
  _strtime_s(clock, sizeof clock);
  OvnGetStandardName(DEMOD_STANDARD_DVBT, standard, sizeof standard);
  LogInfo("*************************************** %s %s ****************************", date, clock);
  LogInfo("%s %s %s", "Corvane Lumavue", standard, "2.1.0rc11");
  LogInfo("Version: %s \tRelease Date: %s", "R.03.46.48.01", "2010 06 14");
  LogInfo("Common:  %s \tRelease Date: %s", "01.39.13.01", "2010 06 13");
  LogInfo("Starting demod Freq: %.3f, bw: %d ", ch.freq, ch.bandwidthMHz);
}

}  // namespace

int DemodStart(DemodHandle* h, int fromRun) {
  OvnDemodGetInfo(OVN_INFO_CHANNEL, &h->channel);
  OvnDemodGetControl(&h->control);
  // CheckAgcFailures gives up on a status above 1, so one left from an earlier run would end the
  // new acquisition at its first check.
  if (h->pStaState) h->pStaState->nOvn7100CommStatus = 0;
  h->gapFlag = 0;
  h->freqNominalMHz = h->channel.freq;
  int bw = h->channel.bandwidthMHz;
  // Any other value, such as 0, counts as unknown: 8 MHz is then assumed for now, and the attempt
  // table covers both 8 and 7 MHz.
  h->bandwidthUnknown = !(bw == 6 || bw == 7 || bw == 8);
  if (h->bandwidthUnknown) h->channel.bandwidthMHz = 8;
  // Re-entry from run skips this block and keeps the log, dump and refinement settings of the tune
  // in progress.
  if (!fromRun) {
    OvnSetLogFrequency(&h->logSettings, (int)h->channel.freq * 1000000, h->control.debuggerOutput);
    OvnInitUsbDump(DEMOD_STANDARD_DVBT, OvnDemodGetIniPath());
    h->refinementsOff = IniGetRefinementsOff(OvnDemodGetIniPath());
    if (h->refinementsOff)
      LogInfo("DVBTdem: refinements off:%s%s%s", h->refinementsOff & OVN_REFINE_SCAN_OFF ? " window scan" : "",
              h->refinementsOff & OVN_REFINE_CCI_OFF ? " CCI suppression" : "",
              h->refinementsOff & OVN_REFINE_LNA_OFF ? " LNA decisions" : "");
  }
  LogBanner(h->channel);
  h->hChD.gpuTask = GpuConfigThreads(&h->control, h->hChD.gpuTask, h->hChD.pDvbtGpu);
  h->Vsetp = (float)h->control.gainSetpointMv;
  if (!(h->Vsetp > 0.0f)) {
    // The gain control works on the set-point's logarithm: none of 0 mV or below.
    LogInfo("DVBTdem: gain set-point of %d mV refused, using %d mV", h->control.gainSetpointMv, kDefaultSetpointMv);
    h->Vsetp = (float)kDefaultSetpointMv;
  }
  // Hz divided by MHz gives ppm: a window of 25000 Hz at 500 MHz is 50, plus the fixed 20 makes a
  // half width of 70 ppm.
  h->ppmWindow = (float)h->control.acqWindowHz / h->channel.freq + 20.0f;
  h->dcCarrier8k = -17;
  h->dcCarrier2k = 0;
  atvStandardSet(h, 0);
  h->tps.tableLoaded = 0;
  // These flags are cleared without freeing anything, so the objects of an earlier run must be
  // released before this call, or their buffers are lost.
  h->acq.constructed = 0;
  h->hofdm.constructed = 0;
  h->hofdm.scanAllocated = 0;
  h->hofdm.cciAllocated = 0;
  h->modeDetAllocated = 0;
  h->agcBufAllocated = 0;
  h->ce.constructed = 0;
  h->gr0 = -1;
  AcqFillAttemptTable(h);
  h->agcFailCount = 0;
  h->narrowbandCount = 0;
  h->demodState = DEMOD_RESET_PENDING;
  // Depends on the gpuTask that GpuConfigThreads returned above: adaptive decoding is allowed only
  // when that is 0.
  h->hChD.adaptiveDecoding = (h->hChD.gpuTask == 0 && h->control.adaptiveDecoding) ? 1 : 0;
  h->hChD.decoderOption = h->control.decoderOption;
  // The plus-minus sign in the Windows Latin code page, printed before the ppm window.
  const char pm = (char)0xB1;
  if (h->bandwidthUnknown)
    LogInfo("DVBTdem: DVB-T fRF=%.3fMHz BW=8(7)MHz ATV=%d enAdDec=%d dF=%c%.0fppm dcfreq=[%d,%d] Vsetp=%.0fmV",
            h->channel.freq, 0, h->hChD.adaptiveDecoding, pm, h->ppmWindow, h->dcCarrier2k, h->dcCarrier8k,
            h->Vsetp);
  else
    LogInfo("DVBTdem: DVB-T fRF=%.3fMHz BW=%dMHz ATV=%d enAdDec=%d dF=%c%.0fppm dcfreq=[%d,%d] Vsetp=%.0fmV",
            h->channel.freq, h->channel.bandwidthMHz, 0, h->hChD.adaptiveDecoding, pm, h->ppmWindow,
            h->dcCarrier2k, h->dcCarrier8k, h->Vsetp);
  return 1;
}

void DemodDestruct(DemodHandle* h) {
  AcqCleanUp(h);
  ChanDecReqDestruct(h);
}

void DemodSelectProgram(DemodHandle*, const void*) {
  LogError("Error: %s (%d): DemodSelectProgram() not supported in DVB-T", __FILE__, __LINE__);
}

void DemodGetLayerInfo(ReservedInfoRecord*) {
  LogError("Error: %s (%d): DemodGetLayerInfo() not supported in DVB-T", __FILE__, __LINE__);
}

void DemodGetLayerInfo2(ReservedInfoRecord*) {
  LogError("Error: %s (%d): () not supported in DVB-T", __FILE__, __LINE__);
}

void DemodGetReservedInfo(DemodHandle* h, ReservedInfoRecord* out) {
  // Defaults for a null handle or a decoder that is not built: error rates of 1.0, levels and
  // counts of 0, and -1 for each spur state.
  out->status = 0;
  out->berAverage = out->decodeCostPerPacket = out->rsFer = 1.0f;
  out->agcSnr = out->sinrDb = 0.0f;
  out->statPeriods = out->outagePeriods = 0;
  out->reloadToggle = out->mixerGainReductionDb = out->lnaGainReductionDb = 0;
  for (int k = 0; k < DEMOD_SPUR_SLOTS; ++k) {
    out->spurPower[k] = out->spurV2est[k] = 0.0f;
    out->spurState[k] = -1;
  }
  if (!h) return;
  const StaState* sta = h->pStaState;
  // A stream gap takes precedence: with gapFlag set, a signal strength of 100 is not reported.
  if (h->gapFlag)
    out->status = -1;
  else if (sta && sta->nSignalStrength == 100)
    out->status = -2;
  const ChanDecBlock& d = h->hChD;
  if (d.constructed) {
    const ChanDecStats& s = d.stats;
    // Without any counted period or packet the ratios stay at 1.0 instead of dividing by zero.
    out->berAverage = s.berAverageCount ? s.berAverageSum / (float)s.berAverageCount : 1.0f;
    out->decodeCostPerPacket = s.adaptivePackets ? (float)((double)s.adaptiveCost / (double)s.adaptivePackets) : 1.0f;
    out->rsFer = s.rsfr1s;
    out->agcSnr = h->agc.snr;
    out->sinrDb = h->hofdm.sinrDb;
    out->statPeriods = s.secondsCounted;
    out->outagePeriods = s.outageSeconds;
  }
  out->reloadToggle = h->dfe.reloadToggle & 0xFF;
  if (sta) {
    out->mixerGainReductionDb = sta->bMixerOn ? 19 : 0;
    out->lnaGainReductionDb = sta->bLnaOn ? sta->LNAgr : 0;
  }
  for (int k = 0; k < DEMOD_SPUR_SLOTS; ++k) {
    const SpurCanceller& s = h->spurs[k];
    // A slot without a canceller keeps the 0, 0 and -1 written above.
    if (!s.constructed) continue;
    out->spurPower[k] = s.loggedPower;
    out->spurV2est[k] = s.loggedV2est;
    out->spurState[k] = s.loggedState;
  }
}
