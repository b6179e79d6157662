// The control layer's entry points for the library entry points, the tune start, the signal
// chain, the decoder and the smart tuner's notifications.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "OvnDemodInterface.h"

struct DemodHandle;

DemodInterface* OvnDemodControlInit(DemodRunMode mode, uint32_t standard, void* appContext,
                                    DemodHandle* context, const char* iniPath);
void OvnDemodControlExit();
int OvnDemodIsStopped();
DemodRunMode OvnDemodGetMode();
// The INI file the control layer was initialised with ("" in client mode).
const char* OvnDemodGetIniPath();

// The seven operations of the interface block.
void OvnDemodSetUserData(void* p);
void OvnDemodSelectProgram(const void* program);
void OvnDemodRegisterDataCallback(AVdataCallback cb);
void OvnDemodSetChannel(const DemodChannelParams* ch);
void OvnDemodRegisterStatusCallback(StatusCallback cb);
void OvnDemodSendControl(uint32_t control, void* data);
void OvnDemodGetInfo(uint32_t id, void* out);

// Control parameters.
int OvnDemodGetControl(DemodControlBlock* out);
int OvnDemodGetAte();
int OvnDemodGetAteFileName(char* out, size_t length);
void OvnDemodGetReservedInfo(uint32_t command, int32_t* out);

// Status and data delivery.
int OvnDemodStatus(uint32_t status, float* value);
int OvnDemodAVdata(const char* data, size_t length, size_t reserved, uint32_t flag);
void OvnDemodSetInfo(uint32_t id, const int32_t* value);
// A block of samples for the signal viewer, once per symbol: two pairs of I and Q arrays of n
// samples each (the viewer source picks one), scaled to full scale 1.0 by scale.
void OvnDemodViewerData(const int16_t* i1, const int16_t* q1, const int16_t* i2, const int16_t* q2, size_t n,
                        float scale);
void UsbAttachNotify(void);
void UsbDetachNotify(void);
