// State of the one camera of the process, shared by the protocol, life-cycle and frame modules
// of the TrackIR driver library. Only the driver's capture thread touches it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "drivers/tir/tir_hw.h"

// Replies and frame data are both received into this buffer, never at the same time.
inline constexpr std::size_t ovx_int_packet_size = 16384;
extern std::array<uint8_t, ovx_int_packet_size> ovx_int_packet;
// Endpoint the frame decoder reads frames from.
extern int ovx_int_data_in_ep;

namespace ovx::tir {

// Camera operations of one model.
struct tir_interface {
    bool (*stop_camera_tir)();
    bool (*start_camera_tir)();
    bool (*init_camera_tir)(bool force_fw_load, bool p_ir_on);
    bool (*close_camera_tir)();
    void (*get_tir_info)(tir_info* info);
    bool (*set_status_led_tir)(bool running);
};

struct camera_state {
    dev_found device = NOT_TIR;
    const tir_interface* tir_iface = nullptr;
    int out_ep = 0;
    int cfg_in_ep = 0;
    bool ir_on = true;
    int sn4_pipe = -1;
};

camera_state& camera();

// Dispatch to the model's table; a table must have been chosen by ovx_int_open_tir.
bool init_camera_tir(bool force_fw_load, bool p_ir_on);
bool start_camera_tir();
bool stop_camera_tir();
bool set_status_led_tir(bool running);

} // namespace ovx::tir
