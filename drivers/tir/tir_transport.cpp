// Storage of the transport pointers; the driver's loader fills them by symbol name.
#include "drivers/tir/tir_transport.h"

extern "C" {
ovx_init_usb_fun ovx_int_init_usb = nullptr;
ovx_find_tir_fun ovx_int_find_tir = nullptr;
ovx_prepare_device_fun ovx_int_prepare_device = nullptr;
ovx_send_data_fun ovx_int_send_data = nullptr;
ovx_receive_data_fun ovx_int_receive_data = nullptr;
ovx_finish_usb_fun ovx_int_finish_usb = nullptr;
}
