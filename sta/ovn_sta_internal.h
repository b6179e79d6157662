/* State and steps shared between the modules of the smart tuner beyond its public calls. */
#ifndef OVN_STA_INTERNAL_H
#define OVN_STA_INTERNAL_H

#include <stdint.h>

#include "ovn_sta.h"

/* Tuner settings from ovn_sta.ini [HwConfig]; -1 = not set. */
extern int g_staIniSquelchTrim;
extern int g_staIniRxGatingEn;
extern int g_staIniLvMode;
/* LvMode in use (1 until the chip or the INI file says otherwise). */
extern int g_staLvMode;

/* In real-IF mode the RF synthesiser runs this far above the nominal RF. */
#define STA_REAL_IF_OFFSET_HZ 450000.0

/* Chip level */
int ovn_sta_7100_Attached(void);
uint64_t ovn_sta_7100_Stream(void);
uint16_t ovn_sta_7100_HwRevision(void);
/* Remembered at the last bring-up, for ovn_sta_Resume. */
int ovn_sta_7100_AlternateSetting(void);
StaNotifyFn ovn_sta_7100_AppAttach(void);
StaNotifyFn ovn_sta_7100_AppDetach(void);
StaCommErrorFn ovn_sta_7100_CommError(void);
/* A suspend while no device is attached holds back the attach report until resume. */
void ovn_sta_7100_ClearSuspendPending(void);

/* Per-tune receiver state (0 or 0x80000001) and its work buffers. */
uint32_t initState(uint32_t standard, float rfMHz);
void StaReleaseWorkBuffers(void);

/* Packets queued in the driver (0 without a device or a stream). */
uint32_t StaQueuedPackets(void);
/* Raw sample dump, fed with every receive buffer; closed by ovn_sta_Exit. */
void StaDumpBuffer(const void* buffer, uint32_t size);
void StaCloseDump(void);

#endif
