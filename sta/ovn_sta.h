/*
 * Smart tuner API: the device layer over the tuner's USB driver.
 *
 * Everything here runs on the Demod Process thread unless stated otherwise; no call takes a lock.
 * Results: 0 success, 1 transfer failed, 2 not open or communication error, 16 hardware error,
 * 0x80000001 unsupported standard.
 */
#ifndef OVN_STA_H
#define OVN_STA_H

#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* StaStandard: the standard argument of ovn_sta_Init and ovn_sta_Restart. */
enum {
    STA_DVBT_8MHZ = 0,
    STA_DVBT_7MHZ = 1,
    STA_DVBT_6MHZ = 2,
    STA_DVBT_5MHZ = 3, /* refused */
    STA_FM = 4,
    STA_DAB = 5,
    STA_ISDBT = 6,
    STA_ISDBT_1SEG = 7,
    STA_CMMB = 8
};

#define STA_OK 0
#define STA_ERR_TRANSFER 1
#define STA_ERR_COMM 2
#define STA_ERR_HW 16
#define STA_ERR_STANDARD 0x80000001u

/* Flags of nOvn7100CommStatus. */
#define STA_COMM_STREAM 2
#define STA_COMM_HW 4

#define STA_PACKET_BYTES 1024
#define STA_MAX_BUFFER_BYTES (16 * 24 * STA_PACKET_BYTES)

typedef void (*StaNotifyFn)(void);
typedef void (*StaCommErrorFn)(uint32_t flag);

/* The smart tuner's receiver state; one process-wide record. */
typedef struct StaState {
    int GRmax;                     /* maximum gain reduction of the band (dB) */
    float Gmax;                    /* base gain of the standard plus the band offset (dB) */
    int nSyncPeriod;               /* last sync period written (register 0x12) */
    uint32_t nSyncSampleNum;       /* last sync sample number written (registers 0x13/0x14) */
    uint32_t nWrapLimit;           /* sync sample numbers above it are deferred */
    uint32_t nDeferredSyncSampleNum;
    int nZerosPending;             /* zero samples still to deliver for a gap */
    uint32_t nNextSampleCounter;   /* counter expected for the next delivered sample */
    int LNAgr;
    int nLoMultiplier;
    int LNAth;
    int MIXth;
    double Fs;                     /* nominal sample rate (Hz) */
    double fRF;                    /* nominal RF of the current tune (Hz) */
    double xtalCorr;
    double dFs0;
    double dfRF0;
    double FsConfirmed;
    double fRFConfirmed;
    double dFsConfirmed;
    double dfRFConfirmed;
    double FsProgrammed;
    double FsResidual;
    int nPrevGainValue;
    int nGainValue;                /* gain reduction (dB) decoded from the last packet */
    int bFirstReadPending;
    int nReserved;
    int nPacketsLeft;              /* packets of the receive buffer not yet unpacked */
    int nSamplesUsed;              /* samples of the current packet already delivered */
    int nSamplesPerPacket;
    int16_t* pWorkI;
    int16_t* pWorkQ;
    int Rin;
    int nBand;
    float fNfBase[4][3];
    int nNfKnee[4][3];
    float fNfSlope[4][3];
    uint32_t nPrevGainWord;
    uint32_t nGainWord;            /* 10-bit gain word of the last packet */
    uint32_t gset;                 /* gain word last written by setgr */
    int nLastGainReduction;
    int bLnaOn;
    int bMixerOn;
    int DCCAL;
    int nCalEnable;
    int nHysteresis;
    int nLnaOffset;
    int nMixerOffset;
    int bBuffersAllocated;
    int nSignalStrength;           /* gain reduction in percent of GRmax */
    int nHdrBit11;
    int nHdrBit12;
    int nHdrByte6;
    int nHdrBit13;                 /* toggles when the tuner reloads its gain register */
    uint32_t nRfToggle;
    uint32_t nFsToggle;
    int nHdrBit24;
    uint32_t nRfToggleAck;
    uint32_t nFsToggleAck;
    int bRfPending;
    double fRFProgrammed;
    uint32_t nRfToggleExpected;
    uint32_t nPacketsSinceRfSet;
    uint32_t nQueuedPacketsAtRfSet;
    int bFsPending;
    double FsProgrammedCopy;
    uint32_t nFsToggleExpected;
    uint32_t nPacketsSinceFsSet;
    uint32_t nQueuedPacketsAtFsSet;
    int nFsDivider;
    int nFsRangeCode;
    uint32_t nOvn7100CommStatus;   /* 0 good, else an OR of STA_COMM_* */
    int bRealIf;
    uint32_t nGapThreshold;
    int nPendingGainWord;          /* -1: none */
    uint32_t nGainSetSampleCounter;
    uint32_t nConfirmTimeout;      /* packets */
    double fPacketDuration;        /* ms per packet */
    uint32_t nUsbFrames;
    uint32_t nPacketsPerBuffer;
    uint32_t nBufferSize;
    uint32_t nStreamSize;
    StaNotifyFn pfnAppAttach;      /* set by the control layer before ovn_sta_Init */
    StaNotifyFn pfnAppDetach;
    uint32_t nStandard;
    int nBasebandGainReduction;
    int nSamplesPerPacketCopy;
    int bRetuned;
    int nSymbolCounter;            /* written by the demodulator every OFDM symbol */
    int nApiState;                 /* 0 idle, 1 receiving, 2 suspended, 3 resumed */
} StaState;

extern StaState g_StaState;

/* Tuner API */
void ovn_sta_LoadSettings(HMODULE resourceModule, UINT keyStringId, UINT deviceStringId);
uint32_t ovn_sta_Init(uint32_t standard, float rfMHz);
uint32_t ovn_sta_Restart(uint32_t standard, float rfMHz);
uint32_t ovn_sta_Suspend(int mode);
uint32_t ovn_sta_Resume(int arg);
uint32_t ovn_sta_Exit(void);
uint32_t ovn_sta_SetLockLED(int on);
void ovn_sta_CommErrorCallback(uint32_t flag);
int GetStaType(uint32_t demodStandard, int bandwidthMHz);

/* Tuner programming */
uint32_t ovn_sta_SetRF(double dfRF);
uint32_t ovn_sta_SetFs(double dFs, int initForm);
uint32_t setgr(int gr, int regSelect);
float grNoiseFigure(int gr);
uint32_t ovn_sta_SetDCTrackTime(int t);
uint32_t ovn_sta_SetSyncSampleNum(uint32_t s);
uint32_t ovn_sta_SetSyncPeriod(int period);

/* Sample stream */
int getOvn(int n, int16_t* pI, int16_t* pQ, uint32_t* pFirstSampleCounter, int* pGainValue,
           uint32_t* pGainWord, int* pGapFlag);
int ovn_sta_StreamFlush(int n, int16_t* pI, int16_t* pQ);
int ovn_sta_OpenDumpFile(const char* path, int packetCount, int exitAfterCapture);

/* Bridge chip level */
uint32_t ovn_sta_7100_Init(int alternateSetting, StaNotifyFn appAttach, StaNotifyFn appDetach,
                           StaCommErrorFn commError);
void ovn_sta_7100_Uninit(void);
uint32_t ovn_sta_7100_Suspend(int mode);
void ovn_sta_7100_AtExit(void);
uint32_t ovn_sta_7100_SetRegister(uint32_t reg, uint32_t value);
uint32_t ovn_sta_7100_GetRegister(uint32_t reg, uint32_t* pValue);
uint32_t ovn_sta_7100_GetFnAddr(uint8_t* pAddr);
uint32_t ovn_sta_7100_StartRx(void);
uint32_t ovn_sta_7100_StopRx(void);
uint32_t ovn_sta_7100_StreamInit(uint32_t streamSize, uint32_t bufferSize);
uint32_t ovn_sta_7100_StreamUninit(void);
int ovn_sta_7100_StreamRead(void* buffer, uint32_t size);

/* USB level */
typedef void (*StaUsbAttachFn)(HANDLE h, uint32_t revId, int highSpeed, int streaming);
typedef void (*StaUsbDetachFn)(void);
int ovn_sta_usb_Init(StaUsbAttachFn attach, StaUsbDetachFn detach);
int ovn_sta_usb_Uninit(void);
int ovn_sta_usb_SetInterface(int alternateSetting);
int ovn_sta_usb_StreamInit(uint64_t* pStream, uint32_t streamSize, uint32_t bufferSize);
int ovn_sta_usb_StreamUninit(uint64_t stream);
int ovn_sta_usb_GetQueuedBytes(uint64_t stream, uint32_t* pBytes);
int ovn_sta_usb_ResetDevice(void);

#ifdef __cplusplus
}
#endif

#endif
