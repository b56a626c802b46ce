/* The six transport operations as the driver library sees them: pointers, filled by the library
 * loader from whichever transport was loaded (libovusb1 or the replay libfakeusb) and cleared
 * when it is unloaded. The protocol, life-cycle and frame modules call the transport only
 * through these. Do not include drivers/tir/usb/usb_ifc.h next to this header: it declares
 * functions of the same names. */
#ifndef OVIX_DRIVERS_TIR_TIR_TRANSPORT_H
#define OVIX_DRIVERS_TIR_TIR_TRANSPORT_H

#include "common/export.h"
#include "drivers/tir/usb/usb_ifc_types.h"

OVX_EXTERN_C_BEGIN

extern OVX_API ovx_init_usb_fun ovx_int_init_usb;
extern OVX_API ovx_find_tir_fun ovx_int_find_tir;
extern OVX_API ovx_prepare_device_fun ovx_int_prepare_device;
extern OVX_API ovx_send_data_fun ovx_int_send_data;
extern OVX_API ovx_receive_data_fun ovx_int_receive_data;
extern OVX_API ovx_finish_usb_fun ovx_int_finish_usb;

OVX_EXTERN_C_END

#endif
