// The per-model operation tables and the steps that several models share.
#pragma once

#include "drivers/tir/tir_firmware.h"
#include "drivers/tir/tir_protocol.h"
#include "drivers/tir/tir_state.h"

namespace ovx::tir {

extern const tir_interface tir2;
extern const tir_interface tir3;
extern const tir_interface tir4;
extern const tir_interface tir5; // also the TIR5V2
extern const tir_interface smartnav3;
extern const tir_interface smartnav4;

// Used by the SmartNav3 table too.
bool close_camera_tir4();

// Whether the status LED is to show running and paused (a preference).
bool status_indication();

// After Cfg_reload: polls the status until the camera reports its configuration ready (state 2).
// Bounded in polls and in time (a few seconds), and ended at the first poll that brings no fresh
// reply, so a camera that never gets there fails the initialisation instead of hanging it.
bool reload_configuration();

// The firmware step shared by TIR4 and SmartNav4. It starts from the camera's status and the
// model's firmware image; false (the missing image logged) when either cannot be had.
bool status_and_firmware(dev_found model, tir_status_t* status, firmware_t* fw);
// Whether the camera already holds the image.
bool firmware_current(const tir_status_t& status, const firmware_t& fw, bool force_fw_load);
// After an upload (or the decision that none was needed): reads the status into *status and
// checks that the camera runs this image, logging why not.
bool firmware_running(tir_status_t* status, const firmware_t& fw);

// The SmartNav4 button pipe.
bool open_sn4_pipe();
void close_sn4_pipe();

} // namespace ovx::tir
