// SetupAPI's names of the device-installation function codes, as the co-installer logs them.
#pragma once

// "DIF_SELECTDEVICE" for 1 through "DIF_FINISHINSTALL_ACTION" for 42 and "DIF_RESERVED2" for 48;
// "?????" for any other code.
const char* DifName(unsigned code);
