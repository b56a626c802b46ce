// A TrackIR USB transport that records: it forwards the six transport operations to the real
// transport library named by OVIX_RECORD_TRANSPORT and writes every packet into the stimuli
// file named by OVIX_RECORD_OUT, in the replay transport's form, bytes in hex. "out" lines hold
// what the driver sent; a "# camera" line names the model the driver found, for `ovix record`
// to name the file after.
//
// What counts as an "in" line depends on who replays the camera. The line player (TrackIR 2
// and 3) hands out every "in" line to every receive, so there every receive is one (an empty
// one for a time-out). The device models (TrackIR 4, 5, SmartNav 3 and 4) answer the commands
// themselves and deliver "in" lines only as frames on the data endpoint while the video runs;
// there only those receives become "in" lines, and the camera's replies (which all but the
// SmartNav 4 send on the endpoint of their frames) become "reply" lines, which no player plays
// but a reader of the recording still sees.
//
// `ovix record` puts this library in the driver's way under the real transport's file name.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "drivers/tir/usb/usb_ifc.h"

namespace {

struct Real {
    void* handle = nullptr;
    bool (*init_usb)() = nullptr;
    dev_found (*find_tir)() = nullptr;
    bool (*prepare_device)(unsigned, unsigned) = nullptr;
    bool (*send_data)(int, unsigned char*, size_t) = nullptr;
    bool (*receive_data)(int, unsigned char*, size_t, size_t*, long) = nullptr;
    void (*finish_usb)(unsigned) = nullptr;
};

Real real;
std::FILE* out = nullptr;
std::mutex out_mx;
int camera = NOT_TIR;  // as found, without NOT_PERMITTED
int written_camera = NOT_TIR;
bool video = false;    // what the driver last told the camera

const char* camera_word(int model) {
    switch (model) {
    case TIR2: return "TIR2 (TrackIR 2)";
    case TIR3: return "TIR3 (TrackIR 3)";
    case TIR4: return "TIR4 (TrackIR 4)";
    case TIR5: return "TIR5 (TrackIR 5)";
    case TIR5V2: return "TIR5V2 (TrackIR 5 v2)";
    case SMARTNAV3: return "SMARTNAV3 (SmartNav 3)";
    case SMARTNAV4: return "SMARTNAV4 (SmartNav 4)";
    default: return nullptr;
    }
}

bool device_model_camera() { return camera >= TIR4 && camera <= SMARTNAV4; }
// The SmartNav 4 has separate endpoints for replies and frames; the others send both on 0x82.
int data_endpoint() { return camera == SMARTNAV4 ? 0x86 : 0x82; }

// Length of the configuration and status replies (type 0x20 or 0x40, size in the first byte)
// at the start of a transfer; the driver's frame decoder steps over them the same way.
size_t leading_replies(const unsigned char* data, size_t size) {
    size_t p = 0;
    while (size - p >= 2 && (data[p + 1] == 0x20 || data[p + 1] == 0x40))
        p += data[p] > 2 ? data[p] : 2;
    return p < size ? p : size;
}

template <typename Fn> bool resolve(Fn* fn, const char* name) {
    *fn = reinterpret_cast<Fn>(dlsym(real.handle, name));
    return *fn != nullptr;
}

bool load_real() {
    if (real.handle != nullptr)
        return true;
    const char* path = std::getenv("OVIX_RECORD_TRANSPORT");
    if (path == nullptr || (real.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL)) == nullptr) {
        std::fprintf(stderr, "record transport: cannot load the real transport %s: %s\n",
                     path != nullptr ? path : "(OVIX_RECORD_TRANSPORT unset)", dlerror());
        return false;
    }
    return resolve(&real.init_usb, "ovx_int_init_usb") && resolve(&real.find_tir, "ovx_int_find_tir") &&
           resolve(&real.prepare_device, "ovx_int_prepare_device") &&
           resolve(&real.send_data, "ovx_int_send_data") && resolve(&real.receive_data, "ovx_int_receive_data") &&
           resolve(&real.finish_usb, "ovx_int_finish_usb");
}

void record_locked(const char* word, const unsigned char* data, size_t size) {
    if (out == nullptr)
        return;
    std::fputs(word, out);
    for (size_t i = 0; i < size; ++i)
        std::fprintf(out, " %02X", data[i]);
    std::fputc('\n', out);
    std::fflush(out);
}

// The video switch as the device models follow it: 14 00 starts it, 14 with anything else and
// the camera-off command 13 stop it.
void follow_video(const unsigned char* data, size_t size) {
    if (size >= 1 && data[0] == 0x13)
        video = false;
    else if (size >= 1 && data[0] == 0x14)
        video = size >= 2 && data[1] == 0x00;
}

void record_receive(int ep, const unsigned char* data, size_t size) {
    std::lock_guard<std::mutex> lock(out_mx);
    if (!device_model_camera()) {
        record_locked("in", data, size);
        return;
    }
    if (ep != data_endpoint() || !video) {
        if (size > 0)
            record_locked("reply", data, size);
        return;
    }
    const size_t replies = leading_replies(data, size);
    if (replies > 0)
        record_locked("reply", data, replies);
    // A time-out while the video runs stays in as an empty frame: the model delivers it as one.
    if (replies == 0 || replies < size)
        record_locked("in", data + replies, size - replies);
}

} // namespace

OVX_EXTERN_C_BEGIN

OVX_API bool ovx_int_init_usb(void) {
    if (!load_real())
        return false;
    if (out == nullptr) {
        const char* path = std::getenv("OVIX_RECORD_OUT");
        out = path != nullptr ? std::fopen(path, "a") : nullptr;
        if (out == nullptr) {
            std::fprintf(stderr, "record transport: cannot write %s\n", path != nullptr ? path : "(OVIX_RECORD_OUT unset)");
            return false;
        }
    }
    video = false;
    return real.init_usb();
}

OVX_API dev_found ovx_int_find_tir(void) {
    const dev_found found = real.find_tir != nullptr ? real.find_tir() : NOT_TIR;
    std::lock_guard<std::mutex> lock(out_mx);
    camera = found & ~NOT_PERMITTED;
    const char* word = camera_word(camera);
    if (out != nullptr && word != nullptr && camera != written_camera) {
        std::fprintf(out, "# camera %s\n", word);
        std::fflush(out);
        written_camera = camera;
    }
    return found;
}

OVX_API bool ovx_int_prepare_device(unsigned int config, unsigned int interface) {
    return real.prepare_device != nullptr && real.prepare_device(config, interface);
}

OVX_API bool ovx_int_send_data(int out_ep, unsigned char* data, size_t size) {
    if (real.send_data == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> lock(out_mx);
        record_locked("out", data, size);
        follow_video(data, size);
    }
    return real.send_data(out_ep, data, size);
}

OVX_API bool ovx_int_receive_data(int in_ep, unsigned char* data, size_t size, size_t* transferred, long timeout) {
    if (real.receive_data == nullptr)
        return false;
    bool ok = real.receive_data(in_ep, data, size, transferred, timeout);
    if (ok)
        record_receive(in_ep, data, *transferred);
    return ok;
}

OVX_API void ovx_int_finish_usb(unsigned int interface) {
    if (real.finish_usb != nullptr)
        real.finish_usb(interface);
    std::lock_guard<std::mutex> lock(out_mx);
    if (out != nullptr) {
        std::fclose(out);
        out = nullptr;
    }
}

OVX_EXTERN_C_END
