// Firmware images of our own making: random bytes, gzip-compressed with zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovx_test {

std::vector<uint8_t> random_image(std::size_t size, unsigned int seed = 1);
// Writes data gzip-compressed to path, creating its directory.
void write_gzip(const std::string& path, const std::vector<uint8_t>& data);
// A random image of `size` bytes as the user's copy of `file` under config_dir/tir_firmware/.
std::vector<uint8_t> install_firmware(const std::string& config_dir, const std::string& file, std::size_t size,
                                      unsigned int seed = 1);

} // namespace ovx_test
