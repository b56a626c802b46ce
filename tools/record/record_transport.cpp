// A TrackIR USB transport that records: it forwards the six transport operations to the real
// transport library named by OVIX_RECORD_TRANSPORT and writes every packet into the stimuli
// file named by OVIX_RECORD_OUT, in the replay transport's form: "out" lines for what the
// driver sent, "in" lines for every receive (an empty one for a time-out), bytes in hex.
// Replayed by the line player, the "in" lines reach the driver in the order they came.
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

void record(const char* word, const unsigned char* data, size_t size) {
    std::lock_guard<std::mutex> lock(out_mx);
    if (out == nullptr)
        return;
    std::fputs(word, out);
    for (size_t i = 0; i < size; ++i)
        std::fprintf(out, " %02X", data[i]);
    std::fputc('\n', out);
    std::fflush(out);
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
    return real.init_usb();
}

OVX_API dev_found ovx_int_find_tir(void) { return real.find_tir != nullptr ? real.find_tir() : NOT_TIR; }

OVX_API bool ovx_int_prepare_device(unsigned int config, unsigned int interface) {
    return real.prepare_device != nullptr && real.prepare_device(config, interface);
}

OVX_API bool ovx_int_send_data(int out_ep, unsigned char* data, size_t size) {
    if (real.send_data == nullptr)
        return false;
    record("out", data, size);
    return real.send_data(out_ep, data, size);
}

OVX_API bool ovx_int_receive_data(int in_ep, unsigned char* data, size_t size, size_t* transferred, long timeout) {
    if (real.receive_data == nullptr)
        return false;
    bool ok = real.receive_data(in_ep, data, size, transferred, timeout);
    if (ok)
        record("in", data, *transferred);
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
