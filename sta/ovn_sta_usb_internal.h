/* What the chip level and the sample stream use of the USB level beyond the public calls. */
#ifndef OVN_STA_USB_INTERNAL_H
#define OVN_STA_USB_INTERNAL_H

#include <windows.h>
#include <stdint.h>

#define IOCTL_OVN_VENDOR_OUT 0x80002000u
#define IOCTL_OVN_VENDOR_IN 0x80002004u
#define IOCTL_OVN_STREAM_START 0x80002008u
#define IOCTL_OVN_STREAM_STOP 0x8000200cu
#define IOCTL_OVN_COMMAND 0x80002010u

/* DriverCommand codes of IOCTL_OVN_COMMAND */
enum {
    DRV_SET_INTERFACE = 0,
    DRV_SET_BUFFER_SIZE = 1,
    DRV_QUEUED_BYTES = 2,
    DRV_RESET_DEVICE = 3,
    DRV_IS_REMOVED = 4,
    DRV_REV_ID = 5,
    DRV_IS_HIGH_SPEED = 7,
    DRV_IS_STREAMING = 9,
    DRV_RESUME_DELAY = 11
};

#define USB_RECORD_BYTES 24
#define USB_REV_NO_FIRMWARE 0x200

/* Device path "\\.\<device name>", written by the settings loader. */
extern char g_staDevicePath[256];

/* One vendor control transfer with the three tries and one port recovery: 0 or 1. */
int ovn_sta_usb_ControlTransfer(uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue, uint16_t wIndex,
                                uint16_t wLength, void* data);
/* One receive buffer from the driver: 0 full buffer, 1 failed (a removal closes the driver). */
int ovn_sta_usb_StreamRead(uint64_t stream, void* buffer, uint32_t size);
int ovn_sta_usb_HandleValid(void);

int isDeviceRemoved(void);
uint32_t getRevID(void);
int isHS(void);
int isStreaming(void);
/* Closes the driver handle of the given generation after a removal, reports the detach, arms the
   device watch. */
void closeDriver(uint32_t generation);

#endif
