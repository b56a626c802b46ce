/* Control of a TrackIR or SmartNav camera: opening (find, prepare, firmware, initialise, start),
 * pause and resume, closing, the threshold, per-model geometry, and the SmartNav4 button pipe.
 * Used by the driver and the frame decoder of the TrackIR driver library; every call comes from
 * the driver's capture thread. */
#ifndef OVIX_DRIVERS_TIR_TIR_HW_H
#define OVIX_DRIVERS_TIR_TIR_HW_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "common/export.h"
#include "drivers/tir/usb/usb_ifc_types.h"

OVX_EXTERN_C_BEGIN

typedef struct {
    unsigned int width;  /* preview bitmap and blob coordinate space */
    unsigned int height;
    float hf;            /* stripe x units per bitmap column */
    dev_found dev_type;  /* packet format of the frames (TIR5 also for a TIR5V2) */
} tir_info;

/* Finds, prepares, initialises and starts the camera. force_fw_load uploads the firmware of a
 * TIR4 or SmartNav4 even when the camera holds it already; switch_ir_on lights the camera's own
 * infrared illumination. */
bool ovx_int_open_tir(bool force_fw_load, bool switch_ir_on);
/* The model's close: stops the camera, switches its LEDs off, finishes the transport. */
bool ovx_int_close_tir(void);
/* Stop or start streaming, and show it on the status LED when status indication is on. */
bool ovx_int_pause_tir(void);
bool ovx_int_resume_tir(void);
/* The open camera's geometry; the camera must have been opened. */
void ovx_int_get_tir_info(tir_info* info);
/* Threshold, clamped to what the model accepts; true when the command was sent. */
bool ovx_int_set_threshold_tir(unsigned int val);
/* Newly allocated path of the model's firmware file (user copy first), or null; the caller frees
 * it with free(). Models without firmware give null silently. */
char* ovx_int_find_firmware(dev_found dev);
/* Writes one SmartNav4 button event to the button pipe, opening it when needed. */
void ovx_int_send_sn4_data(uint8_t* data, size_t length);

OVX_EXTERN_C_END

#endif
