/* What a TrackIR USB transport deals in: the kind of camera found, and the types of its six
 * operations. The driver resolves the operations by name from whichever transport library it
 * loaded (the real one on libusb-1.0 or the replay one), so every transport exports exactly
 * these names with exactly these types; usb_ifc.h declares them for the transports. */
#ifndef OVIX_DRIVERS_TIR_USB_USB_IFC_TYPES_H
#define OVIX_DRIVERS_TIR_USB_USB_IFC_TYPES_H

#include <stdbool.h>
#include <stddef.h>

typedef enum {
    NOT_TIR = 0,
    TIR2 = 1,
    TIR3 = 2,
    TIR4 = 3,
    TIR5 = 4,
    TIR5V2 = 5,
    SMARTNAV3 = 6,
    SMARTNAV4 = 7,
    /* Added to a model value: the camera is there but this user may not open it. */
    NOT_PERMITTED = 0x4000
} dev_found;

/* The vendor id of every TrackIR and SmartNav camera. */
#define OVX_TIR_VENDOR_ID 0x131D

typedef bool (*ovx_init_usb_fun)(void);
typedef dev_found (*ovx_find_tir_fun)(void);
typedef bool (*ovx_prepare_device_fun)(unsigned int config, unsigned int interface);
typedef bool (*ovx_send_data_fun)(int out_ep, unsigned char* data, size_t size);
/* True on success and on a time-out; a time-out (or an empty packet) leaves *transferred 0,
 * which callers read as "nothing arrived yet", not as a failure. */
typedef bool (*ovx_receive_data_fun)(int in_ep, unsigned char* data, size_t size, size_t* transferred,
                                     long timeout);
typedef void (*ovx_finish_usb_fun)(unsigned int interface);

#endif
