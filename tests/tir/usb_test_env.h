// The real transport libovusb1, loaded from the build tree over the libusb-1.0 double, and a
// camera played by the double: it answers configuration and status requests, takes firmware
// uploads and reports their checksum, and finishes reloading its configuration after a number
// of status polls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/tir/usb/usb_ifc_types.h"

namespace ovx_test {

// dlopens libovusb1.so.0 and points the driver's six transport pointers at its functions, as
// the driver's loader does; unloading clears them. Every test gets a fresh transport.
class UsbTransport {
  public:
    UsbTransport();
    ~UsbTransport();
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;
    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }

  private:
    void* handle_ = nullptr;
    std::string error_;
};

uint16_t product_id(dev_found model);
// The configuration-reply endpoint of a model.
unsigned char config_endpoint(dev_found model);
// Independent of the driver's code: the camera's checksum of an image.
unsigned int camera_checksum(const std::vector<uint8_t>& image);

class CameraDouble {
  public:
    // Plugs in a camera of this model and makes the double play it; every OUT packet also goes
    // into the transcript.
    explicit CameraDouble(dev_found model);
    ~CameraDouble();
    CameraDouble(const CameraDouble&) = delete;
    CameraDouble& operator=(const CameraDouble&) = delete;

    // The camera's state before the driver talks to it.
    bool fw_loaded = false;
    unsigned int fw_cksum = 0;
    int cfg_flag = 1;              // state reported before (or without) a Cfg_reload
    int polls_until_ready = 2;     // status polls after Cfg_reload until the state is 2; <0: never
    bool answer_conf = true;
    bool answer_status = true;
    bool silent_after_reload = false; // no status replies once Cfg_reload came
    // Reported instead of the checksum of what was uploaded (a damaged upload), when >= 0.
    int cksum_after_upload = -1;

    const std::vector<uint8_t>& uploaded() const { return uploaded_; }
    int uploads() const { return uploads_; }

  private:
    static void on_out(unsigned char endpoint, const unsigned char* data, std::size_t size, void* self);
    void handle(const unsigned char* data, std::size_t size);
    void reply(std::vector<unsigned char> bytes);

    dev_found model_;
    std::vector<uint8_t> uploaded_;
    int uploads_ = 0;
    bool reloading_ = false;
    int polls_since_reload_ = 0;
};

// Records OUT packets into the transcript without playing a camera.
void record_out_packets();

} // namespace ovx_test
