// String resource ids shared by the executables and libraries that carry the strings (.rc files)
// and the helpers that load them.
#pragma once

#define IDS_INSTALL_REG_KEY      101
#define IDS_SERVICE_NAME         102
#define IDS_SERVICE_DISPLAY_NAME 103
#define IDS_USB_DEVICE_NAME      104
