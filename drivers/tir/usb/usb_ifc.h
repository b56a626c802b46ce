/* The six operations of a TrackIR USB transport library, exported under these plain names.
 *
 * Calling order: ovx_int_init_usb, ovx_int_find_tir, ovx_int_prepare_device (configuration 1,
 * interface 0 for every camera), any number of sends and receives, ovx_int_finish_usb with the
 * same interface. Endpoints are passed with their direction bit (IN endpoints 0x82, 0x84, 0x86).
 * One device per process; all calls come from one thread.
 *
 * This header is for the transports themselves. The driver holds pointers of the same names
 * (drivers/tir/tir_transport.h) and must not include it. */
#ifndef OVIX_DRIVERS_TIR_USB_USB_IFC_H
#define OVIX_DRIVERS_TIR_USB_USB_IFC_H

#include "common/export.h"
#include "drivers/tir/usb/usb_ifc_types.h"

OVX_EXTERN_C_BEGIN

/* True when the USB library is ready. */
OVX_API bool ovx_int_init_usb(void);
/* The camera found and opened; NOT_TIR when there is none; model + NOT_PERMITTED when it is
 * there but cannot be opened. With several cameras, TIR5V2 beats TIR5, TIR4, TIR3, TIR2,
 * SmartNav4 and SmartNav3, in that order. */
OVX_API dev_found ovx_int_find_tir(void);
/* True when the device is in configuration `config` and `interface` is claimed. */
OVX_API bool ovx_int_prepare_device(unsigned int config, unsigned int interface);
/* True when the whole packet was written (time-out 500 ms). */
OVX_API bool ovx_int_send_data(int out_ep, unsigned char* data, size_t size);
/* One bulk read of at most size bytes; timeout in ms, 0 (or negative) meaning 500 ms. True on
 * success and on a time-out, which leaves *transferred 0: nothing arrived, try again later. */
OVX_API bool ovx_int_receive_data(int in_ep, unsigned char* data, size_t size, size_t* transferred,
                                  long timeout);
/* Releases the interface if it was claimed, closes the device, ends the USB library. */
OVX_API void ovx_int_finish_usb(unsigned int interface);

OVX_EXTERN_C_END

#endif
