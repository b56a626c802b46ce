// FPGA firmware of the TIR4, TIR5 and SmartNav4: finding the gzip file, reading it into memory
// with its checksum, and uploading it to the camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "drivers/tir/usb/usb_ifc_types.h"

namespace ovx::tir {

struct firmware_t {
    std::vector<uint8_t> firmware; // the decompressed image, `size` bytes used
    std::size_t size = 0;
    unsigned int cksum = 0;        // 16-bit checksum the camera reports for this image
};

// Name of the model's firmware file, or null for models that need none or unknown values.
const char* firmware_file_name(dev_found dev);

// The camera's checksum of an image.
unsigned int firmware_checksum(const uint8_t* data, std::size_t size);

// Reads the model's image; false (logged) when the file is missing, not gzip-compressed,
// unreadable or too large.
bool load_firmware(dev_found dev, firmware_t* fw);

// Fpga_init, then the image in chunks of at most 60 bytes.
bool upload_firmware(const firmware_t& fw);

} // namespace ovx::tir
