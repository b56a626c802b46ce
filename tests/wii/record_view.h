// The shared Wii file seen from outside the channel: mapped by the test itself, read and written
// at fixed byte offsets, as the other process would.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace wii_test {

// Maps the shared file and gives typed access to its fields at fixed offsets, so a test can play
// the other process. The mapping is shared, so writes reach everyone who maps the same file. The
// accessors check neither the mapping nor the offset: ok() must be true before they are used.
constexpr size_t k_record_size = 80;
constexpr size_t k_image_offset = 76;
constexpr size_t k_image_size = 512 * 384;
// 80 + 196608 = 196688 bytes. The image starts at 76, inside the record size, and so ends at
// 196684.
constexpr size_t k_file_size = k_record_size + k_image_size;

class RecordView {
  public:
    explicit RecordView(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR);
        if (fd_ < 0)
            return;
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return;
        // An empty file makes mmap fail for its zero length, which leaves ok() false.
        size_ = static_cast<size_t>(st.st_size);
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p != MAP_FAILED)
            data_ = static_cast<uint8_t*>(p);
    }
    ~RecordView() {
        if (data_ != nullptr)
            ::munmap(data_, size_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    RecordView(const RecordView&) = delete;
    RecordView& operator=(const RecordView&) = delete;

    bool ok() const { return data_ != nullptr; }
    size_t size() const { return size_; }
    uint8_t* bytes() { return data_; }

    template <typename T>
    T get(size_t offset) const {
        T v;
        std::memcpy(&v, data_ + offset, sizeof v);
        return v;
    }
    // T sets how many bytes are written: put(28, 1) would write an int over bytes 28 to 31,
    // put<uint8_t>(28, 1) only the flag.
    template <typename T>
    void put(size_t offset, T v) {
        std::memcpy(data_ + offset, &v, sizeof v);
    }

    // Blob slot i (0 to 2) as x, y, score.
    float blob_x(int i) const { return get<float>(40 + 12 * i); }
    float blob_y(int i) const { return get<float>(44 + 12 * i); }
    uint32_t blob_score(int i) const { return get<uint32_t>(48 + 12 * i); }
    void put_blob(int i, float x, float y, uint32_t score) {
        // Slots are 12 bytes apart: slot 2 fills 64 to 75, right up to the image, so an index of 3
        // would overwrite pixels.
        put(40 + 12 * i, x);
        put(44 + 12 * i, y);
        put(48 + 12 * i, score);
    }
    int32_t command() const { return get<int32_t>(0); }
    int32_t indication() const { return get<int32_t>(24); }
    uint8_t frame_filled() const { return get<uint8_t>(28); }
    int32_t frame_counter() const { return get<int32_t>(32); }
    int32_t num_blobs() const { return get<int32_t>(36); }
    uint8_t* image() { return data_ + k_image_offset; }
    uint8_t pixel(int x, int y) const { return data_[k_image_offset + static_cast<size_t>(y) * 512 + x]; }

  private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace wii_test
