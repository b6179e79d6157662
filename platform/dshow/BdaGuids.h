// The BDA GUIDs the MinGW headers lack: the network-tuner filter category, the control-node
// functions of the topology, and the ISDB-T network type.
#pragma once

#include <windows.h>

#define OVN_SELECTANY_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  EXTERN_C const GUID DECLSPEC_SELECTANY name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// The filter category television applications list BDA tuners from.
OVN_SELECTANY_GUID(KSCATEGORY_BDA_NETWORK_TUNER, 0x71985F48, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71,
                   0xE0);
OVN_SELECTANY_GUID(KSNODE_BDA_RF_TUNER, 0x71985F4C, 0x1CA1, 0x11D3, 0x9C, 0xC8, 0x00, 0xC0, 0x4F, 0x79, 0x71, 0xE0);
OVN_SELECTANY_GUID(KSNODE_BDA_COFDM_DEMODULATOR, 0x2DAC6E05, 0xEDBE, 0x4B9C, 0xB3, 0x87, 0x1B, 0x6F, 0xAD, 0x7D, 0x64,
                   0x95);
OVN_SELECTANY_GUID(KSNODE_BDA_ISDB_T_DEMODULATOR, 0xFCEA3AE3, 0x2CB2, 0x464D, 0x8F, 0x5D, 0x30, 0x5C, 0x0B, 0xB7,
                   0x78, 0xA2);
OVN_SELECTANY_GUID(ISDB_TERRESTRIAL_TV_NETWORK_TYPE, 0x95037F6F, 0x3AC7, 0x4452, 0xB6, 0xC4, 0x45, 0xA9, 0xCE, 0x92,
                   0x92, 0xA2);

#undef OVN_SELECTANY_GUID
