/*
 * Fills the control layer's call table with the real functions, wrapping the smart tuner's entry
 * points to convert the standard to uint32_t and the results to int. The list is positional, so
 * its order must follow the fields of ControlCallees.
 */
#include "CtrlCallees.h"

#include "decoder/ChanDec.h"
#include "DVBTAPI.h"
#include "DemodProcess.h"
#include "ovn_sta.h"

namespace {

int StaInit(int staStandard, float freqMHz) { return (int)ovn_sta_Init((uint32_t)staStandard, freqMHz); }
int StaRestart(int staStandard, float freqMHz) { return (int)ovn_sta_Restart((uint32_t)staStandard, freqMHz); }
int StaSuspend(int mode) { return (int)ovn_sta_Suspend(mode); }
int StaResume(int arg) { return (int)ovn_sta_Resume(arg); }
int StaSetLockLED(int on) { return (int)ovn_sta_SetLockLED(on); }

}  // namespace

ControlCallees g_ctrlCallees = {
    StaInit,      StaRestart,          StaSuspend,   StaResume,    StaSetLockLED,  DemodStart,
    DemodDestruct, DemodProcessAcquire, OfdmSymDemod, ChanDecStart, ChanDecStop,    DemodGetReservedInfo,
};
