// The demodulator's interface block and the records an application exchanges with it.
// The capture filter is built separately and calls through this block, so every layout here is
// fixed; the compile-time checks at the end guard each offset.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fixes the binary contract between the demodulator and its application: plain C records, numeric
// codes and a block of function pointers. The application calls the operations in the block,
// passing channel and control records in and giving GetInfo a buffer to fill. Data and statuses
// travel the other way through the two registered callbacks. Four-byte packing and the C++
// assertions pin the layout, so a field cannot move, grow or change order without breaking either
// the build or the other side.
typedef enum DemodRunMode {
  DEMOD_MODE_STANDALONE = 0,
  DEMOD_MODE_CLIENT = 1,
  DEMOD_MODE_SERVER = 2
} DemodRunMode;

typedef enum DemodStatus {
  SIGNAL_LOST = 0,
  SIGNAL_NOT_FOUND = 1,
  SIGNAL_ACQUIRED = 2,
  // The status callback receives a float pointer, but for this status the 32 bits behind it are
  // one of the integer codes below. They must be reread as int32_t: taken as a float, 0x80000002
  // is a negative number almost equal to zero.
  ERROR1 = 5
} DemodStatus;

// Values of ERROR1 (32-bit signed, never converted to float).
#define DEMOD_ERR_GENERIC ((int32_t)-1)
#define DEMOD_ERR_STA_INIT ((int32_t)0x80000002u)
#define DEMOD_ERR_DEMOD_INIT ((int32_t)0x80000003u)

// Outside client mode, stop and start ignore the data pointer, while OVN_RSVD_CONTROL needs a
// ReservedControlRecord behind it and is refused when it is null.
typedef enum DemodControlCode {
  OVN_CONTROL_STOP = 0,
  OVN_CONTROL_START = 1,
  OVN_RSVD_CONTROL = 10,
  OVN_CONTROL_FLAG = 11
} DemodControlCode;

// The id decides how much GetInfo writes, and no length is passed, so the caller's buffer must
// fit: 4 bytes for ids up to 5, 28 for the channel and a 224-byte ReservedInfoRecord for id 7. Ids
// 2 to 4 have no name here but are accepted and answered from their slots.
typedef enum DemodInfoId {
  OVN_INFO_STRENGTH = 0,
  OVN_INFO_QUALITY = 1,
  OVN_INFO_BER = 5,
  OVN_INFO_CHANNEL = 6,
  OVN_RSVD_INFO = 7
} DemodInfoId;

#pragma pack(push, 4)

// SetChannel checks and snaps only freq; the other fields are stored as they come.
typedef struct DemodChannelParams {
  float freq;            // centre frequency in MHz
  int32_t bandwidthMHz;  // 6, 7 or 8; anything else is unknown
  int32_t codeRate;      // 0 not given, 1..5 = 1/2, 2/3, 3/4, 5/6, 7/8
  int32_t modulation;    // 0 not given, 1 QPSK, 2 16-QAM, 3 64-QAM
  int32_t reserved[3];
} DemodChannelParams;

// Tuning and feature parameters; the same layout is a reserved control's record, whose first
// word is then the reserved control type.
typedef struct DemodControlBlock {
  uint32_t type;
  // The three 128-byte arrays start at offsets 4, 132 and 260, which puts viewerSource at 388.
  char txParams[128];
  char ateFileName[128];
  char searchText[128];
  int32_t viewerSource;
  int32_t reservedA;
  float rsFerThreshold;
  int32_t decoderOption;
  // The number in the name is the offset: decoderOption ends at 404, and 36 bytes more lead to
  // berResetRequest at 440.
  uint8_t unused404[36];
  int32_t berResetRequest;
  int32_t viewerEnabled;
  int32_t debuggerOutput;
  int32_t adaptiveDecoding;
  int32_t reservedB;
  // Holds offsets 460 to 463 so that gpuOffloadAllowed stays at 464.
  uint8_t unused460[4];
  int32_t gpuOffloadAllowed;
  int32_t gpuSmCount;
  float gpuClockScaling;
  int32_t gpuNv315Allowed;
  float gpuNv315Scaling;
  int32_t control11Flag;
  int32_t reservedC;
  int32_t reservedD;
  float reservedE;
  int32_t reservedF;
  int32_t acqWindowHz;
  int32_t gainSetpointMv;
  int32_t decodingDisabled;
} DemodControlBlock;
// The same 516 bytes under another name, so a field added for one use changes the record of the
// other as well.
typedef DemodControlBlock ReservedControlRecord;

// Sizes three arrays of 4-byte items inside a fixed record. Going from 8 to 9 would move spurV2est
// from offset 92 to 96 and fail the assertions below.
#define DEMOD_SPUR_SLOTS 8

// Reserved information (GetInfo id 7); the caller sets subId.
typedef struct ReservedInfoRecord {
  uint32_t subId;
  int32_t status;
  float berAverage;
  float agcSnr;
  float sinrDb;
  float decodeCostPerPacket;
  float rsFer;
  int32_t reloadToggle;
  int32_t mixerGainReductionDb;
  int32_t lnaGainReductionDb;
  int32_t statPeriods;
  int32_t outagePeriods;
  // Fills offsets 48 to 59, between outagePeriods and the first spur array at 60.
  uint8_t untouched48[12];
  float spurPower[DEMOD_SPUR_SLOTS];
  float spurV2est[DEMOD_SPUR_SLOTS];
  int32_t spurState[DEMOD_SPUR_SLOTS];
  // Runs from offset 156 to the end of the record: 156 + 68 = 224.
  uint8_t layerInfo[68];
} ReservedInfoRecord;

// Called on the delivering thread with the control mutex released, so a callback may use the
// operations without blocking on its own caller. OvnDemodAVdata does not call it for an empty
// block.
typedef void (*AVdataCallback)(const char* data, size_t length, size_t reserved, void* appContext,
                               uint32_t flag);
// OvnDemodStatus turns away a null value before it gets here, and calls with the control mutex
// released.
typedef void (*StatusCallback)(uint32_t status, float* value, void* appContext);

// Lives inside the control layer's shared record, so each initialisation returns the same address.
// After the exit the seven operations are null and must not be called; the callbacks and
// userPointer keep their values until the next initialisation clears them.
typedef struct DemodInterface {
  void (*OvnDemodSetUserData)(void* p);
  void (*OvnDemodSelectProgram)(const void* program);
  void (*OvnDemodRegisterDataCallback)(AVdataCallback cb);
  void (*OvnDemodSetChannel)(const DemodChannelParams* ch);
  void (*OvnDemodRegisterStatusCallback)(StatusCallback cb);
  void (*OvnDemodSendControl)(uint32_t control, void* data);
  void (*OvnDemodGetInfo)(uint32_t id, void* out);
  // Handed back unchanged to both callbacks.
  void* appContext;
  // With 8-byte pointers this field ends at 68, and the packing places dataCallback right there;
  // natural alignment would move it to 72.
  uint32_t reserved;
  AVdataCallback dataCallback;
  // Set through OvnDemodSetUserData and separate from appContext, which is what the callbacks
  // receive.
  void* userPointer;
  StatusCallback statusCallback;
} DemodInterface;

#pragma pack(pop)

// The two exports of the demodulator library and the service program.
typedef DemodInterface* (*OvnDemodInitFn)(void* appContext);
typedef void (*OvnDemodUninitFn)(void);

#ifdef __cplusplus
}

// Expressing offsets in pointer sizes lets one set of checks serve both builds: dataCallback sits
// at 36 with 4-byte pointers and at 68 with 8-byte ones.
#define OVN_P sizeof(void*)
static_assert(sizeof(DemodChannelParams) == 28, "channel record is 28 bytes");
static_assert(offsetof(DemodChannelParams, bandwidthMHz) == 4, "layout");
static_assert(offsetof(DemodChannelParams, codeRate) == 8, "layout");
static_assert(offsetof(DemodChannelParams, modulation) == 12, "layout");
static_assert(offsetof(DemodChannelParams, reserved) == 16, "layout");

// The size check also guards the last field: decodingDisabled at 512 plus its 4 bytes gives 516.
static_assert(sizeof(DemodControlBlock) == 516, "control block is 516 bytes");
static_assert(offsetof(DemodControlBlock, txParams) == 4, "layout");
static_assert(offsetof(DemodControlBlock, ateFileName) == 132, "layout");
static_assert(offsetof(DemodControlBlock, searchText) == 260, "layout");
static_assert(offsetof(DemodControlBlock, viewerSource) == 388, "layout");
static_assert(offsetof(DemodControlBlock, reservedA) == 392, "layout");
static_assert(offsetof(DemodControlBlock, rsFerThreshold) == 396, "layout");
static_assert(offsetof(DemodControlBlock, decoderOption) == 400, "layout");
static_assert(offsetof(DemodControlBlock, berResetRequest) == 440, "layout");
static_assert(offsetof(DemodControlBlock, viewerEnabled) == 444, "layout");
static_assert(offsetof(DemodControlBlock, debuggerOutput) == 448, "layout");
static_assert(offsetof(DemodControlBlock, adaptiveDecoding) == 452, "layout");
static_assert(offsetof(DemodControlBlock, reservedB) == 456, "layout");
static_assert(offsetof(DemodControlBlock, gpuOffloadAllowed) == 464, "layout");
static_assert(offsetof(DemodControlBlock, gpuSmCount) == 468, "layout");
static_assert(offsetof(DemodControlBlock, gpuClockScaling) == 472, "layout");
static_assert(offsetof(DemodControlBlock, gpuNv315Allowed) == 476, "layout");
static_assert(offsetof(DemodControlBlock, gpuNv315Scaling) == 480, "layout");
static_assert(offsetof(DemodControlBlock, control11Flag) == 484, "layout");
static_assert(offsetof(DemodControlBlock, reservedC) == 488, "layout");
static_assert(offsetof(DemodControlBlock, reservedD) == 492, "layout");
static_assert(offsetof(DemodControlBlock, reservedE) == 496, "layout");
static_assert(offsetof(DemodControlBlock, reservedF) == 500, "layout");
static_assert(offsetof(DemodControlBlock, acqWindowHz) == 504, "layout");
static_assert(offsetof(DemodControlBlock, gainSetpointMv) == 508, "layout");
static_assert(offsetof(DemodControlBlock, decodingDisabled) == 512, "layout");

static_assert(sizeof(ReservedInfoRecord) == 224, "reserved information is 224 bytes");
static_assert(offsetof(ReservedInfoRecord, status) == 4, "layout");
static_assert(offsetof(ReservedInfoRecord, berAverage) == 8, "layout");
static_assert(offsetof(ReservedInfoRecord, agcSnr) == 12, "layout");
static_assert(offsetof(ReservedInfoRecord, sinrDb) == 16, "layout");
static_assert(offsetof(ReservedInfoRecord, decodeCostPerPacket) == 20, "layout");
static_assert(offsetof(ReservedInfoRecord, rsFer) == 24, "layout");
static_assert(offsetof(ReservedInfoRecord, reloadToggle) == 28, "layout");
static_assert(offsetof(ReservedInfoRecord, mixerGainReductionDb) == 32, "layout");
static_assert(offsetof(ReservedInfoRecord, lnaGainReductionDb) == 36, "layout");
static_assert(offsetof(ReservedInfoRecord, statPeriods) == 40, "layout");
static_assert(offsetof(ReservedInfoRecord, outagePeriods) == 44, "layout");
static_assert(offsetof(ReservedInfoRecord, spurPower) == 60, "layout");
static_assert(offsetof(ReservedInfoRecord, spurV2est) == 92, "layout");
static_assert(offsetof(ReservedInfoRecord, spurState) == 124, "layout");
static_assert(offsetof(ReservedInfoRecord, layerInfo) == 156, "layout");

static_assert(offsetof(DemodInterface, OvnDemodSelectProgram) == 1 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, OvnDemodRegisterDataCallback) == 2 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, OvnDemodSetChannel) == 3 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, OvnDemodRegisterStatusCallback) == 4 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, OvnDemodSendControl) == 5 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, OvnDemodGetInfo) == 6 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, appContext) == 7 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, reserved) == 8 * OVN_P, "layout");
static_assert(offsetof(DemodInterface, dataCallback) == 8 * OVN_P + 4, "layout");
static_assert(offsetof(DemodInterface, userPointer) == 9 * OVN_P + 4, "layout");
static_assert(offsetof(DemodInterface, statusCallback) == 10 * OVN_P + 4, "layout");
// Also catches padding at the end: with 8-byte pointers the packed size is 92, where natural
// alignment would give 96.
static_assert(sizeof(DemodInterface) == 11 * OVN_P + 4, "layout");
#undef OVN_P
#endif
