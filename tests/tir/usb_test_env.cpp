/*
 * Lets tests run the USB transport against a simulated camera. UsbTransport loads the library and
 * fills the global function pointers through which tests and driver call it. CameraDouble hooks
 * the OUT packets of the libusb double: each one is recorded, then handled, and an answer is
 * queued on the model's configuration endpoint for a later receive to pick up. Both objects leave
 * raw pointers behind in global state, which their destructors take back.
 */
#include "tests/tir/usb_test_env.h"

#include <dlfcn.h>

#include <cstdlib>

#include "drivers/tir/tir_transport.h"
#include "testing/fakelibusb/fake_libusb.h"
#include "tests/tir/transcript.h"

namespace ovx_test {

namespace {

// T comes from the pointer's own declaration, so the cast matches the type the driver calls
// through. A missing symbol leaves the pointer null.
template <typename T> bool resolve(void* handle, const char* name, T* pointer) {
    *pointer = reinterpret_cast<T>(dlsym(handle, name));
    return *pointer != nullptr;
}

void clear_pointers() {
    ovx_int_init_usb = nullptr;
    ovx_int_find_tir = nullptr;
    ovx_int_prepare_device = nullptr;
    ovx_int_send_data = nullptr;
    ovx_int_receive_data = nullptr;
    ovx_int_finish_usb = nullptr;
}

void record_only(unsigned char endpoint, const unsigned char* data, std::size_t size, void*) {
    record_packet(endpoint, data, size);
}

} // namespace

UsbTransport::UsbTransport() {
    const char* dir = std::getenv("OVIX_LIB_DIR");
    const std::string path = std::string(dir != nullptr ? dir : "") + "/libovusb1.so.0";
    // RTLD_NOW makes unresolved symbols fail here instead of at the first call; RTLD_LOCAL keeps
    // the library's names out of global lookup, so they are reached through the handle.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = dlerror();
        return;
    }
    // The chain stops at the first missing symbol, when earlier pointers may already be set; that
    // is why the failure branch clears all six.
    if (!resolve(handle_, "ovx_int_init_usb", &ovx_int_init_usb) ||
        !resolve(handle_, "ovx_int_find_tir", &ovx_int_find_tir) ||
        !resolve(handle_, "ovx_int_prepare_device", &ovx_int_prepare_device) ||
        !resolve(handle_, "ovx_int_send_data", &ovx_int_send_data) ||
        !resolve(handle_, "ovx_int_receive_data", &ovx_int_receive_data) ||
        !resolve(handle_, "ovx_int_finish_usb", &ovx_int_finish_usb)) {
        error_ = "a transport operation is missing";
        dlclose(handle_);
        handle_ = nullptr;
        clear_pointers();
    }
}

UsbTransport::~UsbTransport() {
    // Cleared before dlclose, so that no pointer is left aimed at unmapped code.
    clear_pointers();
    if (handle_ != nullptr)
        dlclose(handle_);
}

uint16_t product_id(dev_found model) {
    switch (model) {
    case TIR5V2:
        return 0x0158;
    case TIR5:
        return 0x0157;
    case TIR4:
        return 0x0156;
    case TIR3:
        return 0x0155;
    case TIR2:
        return 0x0150;
    case SMARTNAV4:
        return 0x0106;
    case SMARTNAV3:
        return 0x0105;
    default:
        return 0;
    }
}

// Bit 7 marks an IN endpoint in USB, so these are IN endpoints 4 and 2.
unsigned char config_endpoint(dev_found model) { return model == SMARTNAV4 ? 0x84 : 0x82; }

// For the bytes 12 34 (hex): 0 + 12 xor 120 gives 132, then 132 + 34 = 166 xor 340 gives 226.
// Carries only move upwards, so masking once at the end is enough.
unsigned int camera_checksum(const std::vector<uint8_t>& image) {
    uint32_t sum = 0;
    for (uint8_t byte : image)
        sum = (sum + byte) ^ (static_cast<uint32_t>(byte) << 4);
    return sum & 0xFFFF;
}

void record_out_packets() { fakeusb_set_out_hook(record_only, nullptr); }

CameraDouble::CameraDouble(dev_found model) : model_(model) {
    fakeusb_add_device(OVX_TIR_VENDOR_ID, product_id(model), 0);
    fakeusb_set_out_hook(on_out, this);
}

// The hook holds a pointer to this object and must not outlive it.
CameraDouble::~CameraDouble() { fakeusb_set_out_hook(nullptr, nullptr); }

void CameraDouble::on_out(unsigned char endpoint, const unsigned char* data, std::size_t size, void* self) {
    record_packet(endpoint, data, size);
    static_cast<CameraDouble*>(self)->handle(data, size);
}

void CameraDouble::reply(std::vector<unsigned char> bytes) {
    fakeusb_queue_in(config_endpoint(model_), bytes.data(), bytes.size());
}

void CameraDouble::handle(const unsigned char* data, std::size_t size) {
    if (size == 0)
        return;
    switch (data[0]) {
    case 0x1B: // Fpga_init: a new image follows
        uploaded_.clear();
        ++uploads_;
        fw_loaded = false;
        break;
    case 0x1C: // firmware chunk
        // The second byte is the payload length: 1C 02 AA BB has size 4 = 2 + 2. A chunk whose
        // length disagrees is ignored.
        if (size >= 2 && static_cast<std::size_t>(data[1]) + 2 == size) {
            uploaded_.insert(uploaded_.end(), data + 2, data + size);
            fw_loaded = true;
            // Recomputed over everything received so far, so the checksum is right after any chunk
            // and no end marker is needed.
            fw_cksum = cksum_after_upload >= 0 ? static_cast<unsigned int>(cksum_after_upload)
                                               : camera_checksum(uploaded_);
        }
        break;
    case 0x17: // Get_conf, or the older configuration request 17 01
        if (size == 2 && data[1] == 0x01)
            reply({0x09, 0x40, 0x00, 0x00, 0x00});
        else if (answer_conf)
            reply({0x1A, 0x40, 0x01, 0x02, 0x03, 0x04});
        break;
    case 0x20: // Cfg_reload
        reloading_ = true;
        polls_since_reload_ = 0;
        break;
    case 0x1D: // Get_status
        // With polls_until_ready at 2, the first two polls after the reload still report the old
        // state and the third reports 2. A negative value stops the test before the counter moves.
        if (reloading_ && polls_until_ready >= 0 && ++polls_since_reload_ > polls_until_ready)
            cfg_flag = 2;
        // The reply carries the loaded flag, the checksum with its high byte first, and the state:
        // checksum 0x0226 is sent as 02 26.
        if (answer_status && !(silent_after_reload && reloading_))
            reply({0x07, 0x20, 0x00, static_cast<unsigned char>(fw_loaded ? 1 : 0),
                   static_cast<unsigned char>(fw_cksum >> 8), static_cast<unsigned char>(fw_cksum & 0xFF),
                   static_cast<unsigned char>(cfg_flag)});
        break;
    default:
        break;
    }
}

} // namespace ovx_test
