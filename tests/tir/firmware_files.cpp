/*
 * Makes firmware images for the camera tests: random bytes are written gzip-compressed where the
 * driver looks for a user's copy, and the uncompressed bytes go back to the caller, who can
 * compute the expected checksum from them.
 */
#include "tests/tir/firmware_files.h"

#include <zlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>

namespace ovx_test {

std::vector<uint8_t> random_image(std::size_t size, unsigned int seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> image(size);
    for (auto& b : image)
        b = static_cast<uint8_t>(byte(rng));
    return image;
}

void write_gzip(const std::string& path, const std::vector<uint8_t>& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    gzFile f = gzopen(path.c_str(), "wb");
    if (f == nullptr)
        throw std::runtime_error("gzopen failed: " + path);
    // gzwrite returns the number of uncompressed bytes it took, or 0 on error, so anything but the
    // full size is a failure.
    if (!data.empty() && gzwrite(f, data.data(), static_cast<unsigned>(data.size())) != static_cast<int>(data.size()))
        throw std::runtime_error("gzwrite failed: " + path);
    gzclose(f);
}

std::vector<uint8_t> install_firmware(const std::string& config_dir, const std::string& file, std::size_t size,
                                      unsigned int seed) {
    auto image = random_image(size, seed);
    write_gzip(config_dir + "/tir_firmware/" + file, image);
    return image;
}

} // namespace ovx_test
