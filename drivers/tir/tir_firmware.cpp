// Firmware files: located through the resource path (user copy first), read with zlib.
#include "drivers/tir/tir_firmware.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <new>

#include "common/utils/utils.h"
#include "drivers/tir/tir_hw.h"
#include "drivers/tir/tir_protocol.h"

namespace ovx::tir {

namespace {

// Turns a camera model into a firmware image in memory and sends that image to the camera.
// load_firmware asks ovx_int_find_firmware for the path, decompresses the file into firmware_t and
// stores its checksum. upload_firmware then sends those bytes in order through send_packet, so a
// successful load has to come first. Every failed load leaves size at 0, and only the first size
// bytes of the vector are image data.
constexpr std::size_t read_step = 50000;
// Real images are a few hundred kilobytes; a damaged or hostile file must not eat the memory.
constexpr std::size_t max_firmware_size = 16U * 1024U * 1024U;
// With the two header bytes a full packet is 62 bytes, which stays under the 64 bytes send_packet
// accepts.
constexpr std::size_t max_chunk = 60;

struct gz_closer {
    void operator()(gzFile_s* f) const { gzclose(f); }
};
using gz_file = std::unique_ptr<gzFile_s, gz_closer>;

// The path comes from C code that hands over ownership and expects free(), so delete must not be
// used on it.
struct c_string_deleter {
    void operator()(char* s) const { std::free(s); }
};
using owned_path = std::unique_ptr<char, c_string_deleter>;

} // namespace

const char* firmware_file_name(dev_found dev) {
    switch (dev) {
    case TIR4:
        return "tir4.fw.gz";
    case TIR5:
        return "tir5.fw.gz";
    case TIR5V2:
        return "tir5v2.fw.gz";
    case SMARTNAV4:
        return "sn4.fw.gz";
    default:
        return nullptr;
    }
}

// The sum runs in 32 bits and is cut to 16 only at the end. For the bytes 12 34 (hex), s becomes
// 0x12 ^ 0x120 = 0x132, then 0x166 ^ 0x340 = 0x226. The result depends on byte order, and an empty
// image gives 0.
unsigned int firmware_checksum(const uint8_t* data, std::size_t size) {
    uint32_t s = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const uint32_t b = data[i];
        s = (s + b) ^ (b << 4);
    }
    return s & 0xFFFFU;
}

bool load_firmware(dev_found dev, firmware_t* fw) {
    fw->size = 0;
    fw->cksum = 0;
    owned_path path(ovx_int_find_firmware(dev));
    // Without a file the log names the file that was looked for, so the user knows what to supply.
    const char* file = firmware_file_name(dev);
    const char* shown = path ? path.get() : (file != nullptr ? file : "none");
    ovx_int_log_message("Loading firmware '%s'\n", shown);
    // A null path skips gzopen and ends in the same error branch as a file that cannot be opened.
    gz_file f(path ? gzopen(path.get(), "rb") : nullptr);
    if (!f) {
        ovx_int_log_message("Couldn't open firmware (%s)!\n", shown);
        return false;
    }
    // zlib passes a file without the gzip header through unchanged; such a file is no image of
    // ours and must never reach the camera's FPGA.
    if (gzdirect(f.get()) != 0) {
        ovx_int_log_message("Firmware (%s) is not gzip-compressed; copy the vendor's %s again!\n", shown,
                            file != nullptr ? file : "file");
        return false;
    }
    try {
        // The vector is kept one full read_step longer than the data, so gzread has room for a
        // whole step at fw->size. An image of 120000 bytes arrives as 50000, 50000 and 20000,
        // leaving size at 120000 and the vector at 150000.
        fw->firmware.assign(read_step, 0);
        while (true) {
            const int got = gzread(f.get(), fw->firmware.data() + fw->size, static_cast<unsigned>(read_step));
            if (got < 0) {
                int err = 0;
                const char* text = gzerror(f.get(), &err);
                ovx_int_log_message("Error reading firmware (%s): %s!\n", shown, text != nullptr ? text : "");
                fw->size = 0;
                return false;
            }
            fw->size += static_cast<std::size_t>(got);
            // A short read marks the end of the file. An image that is an exact multiple of
            // read_step needs one more read, which returns 0.
            if (static_cast<std::size_t>(got) < read_step)
                break;
            // Checked before the buffer grows, so the vector never exceeds the limit however far
            // the file would expand.
            if (fw->size + read_step > max_firmware_size) {
                ovx_int_log_message("Firmware (%s) is larger than %zu bytes!\n", shown, max_firmware_size);
                fw->size = 0;
                return false;
            }
            fw->firmware.resize(fw->size + read_step);
        }
    } catch (const std::bad_alloc&) {
        ovx_int_log_message("Couldn't allocate memory for firmware (%s)!\n", shown);
        fw->size = 0;
        return false;
    }
    fw->cksum = firmware_checksum(fw->firmware.data(), fw->size);
    ovx_int_log_message("Size: %d  Cksum: %04X\n", static_cast<int>(fw->size), fw->cksum);
    return true;
}

bool upload_firmware(const firmware_t& fw) {
    if (!send_command(Fpga_init)) {
        ovx_int_log_message("Couldn't init fpga!\n");
        return false;
    }
    std::array<uint8_t, max_chunk + 2> packet{};
    // An image of 150 bytes goes out as chunks of 60, 60 and 30. The second header byte carries
    // the chunk length, and only n + 2 bytes are sent, so leftovers of the previous chunk in
    // packet stay behind.
    for (std::size_t offset = 0; offset < fw.size; offset += max_chunk) {
        const std::size_t n = std::min(max_chunk, fw.size - offset);
        packet[0] = 0x1C;
        packet[1] = static_cast<uint8_t>(n);
        std::copy_n(fw.firmware.data() + offset, n, packet.data() + 2);
        if (!send_packet(packet.data(), n + 2)) {
            ovx_int_log_message("Couldn't send data!\n");
            return false;
        }
    }
    ovx_int_log_message("Firmware uploaded!\n");
    return true;
}

} // namespace ovx::tir

extern "C" char* ovx_int_find_firmware(dev_found dev) {
    const char* file = ovx::tir::firmware_file_name(dev);
    if (file == nullptr) {
        // These three models use no firmware file, so only other values without a file name are
        // logged.
        if (dev != TIR2 && dev != TIR3 && dev != SMARTNAV3)
            ovx_int_log_message("Unknown device!\n");
        return nullptr;
    }
    return ovx_int_get_resource_path("tir_firmware", file);
}
