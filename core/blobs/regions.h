// Joining the stripes of one frame into connected regions (8-connectivity between neighbouring
// lines) and collecting the regions in the order in which they are finished.
//
// Regions under construction live in a fixed pool sized at preparation: every open region is
// owned by a stripe of the line being built or of the line before, so the pool never needs more
// than two lines' worth of slots. Finished regions are copied into a list that keeps its storage
// from frame to frame, so a steady stream of frames allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

#include "core/blobs/image.h"

namespace ovx_blobs {

// Running sums of one region. The x and y sums are single precision, each increment formed
// exactly from the stripe's integers and added with one rounding.
struct RegionSums {
    float sum_x = 0.0f; // sum of x * weight, stripe x units
    float sum_y = 0.0f; // sum of line * weight
    int64_t sum = 0;    // sum of weights
    int64_t points = 0; // number of pixels
};

// A plain array from the never-failing allocator, released with free.
template <class T> class MallocArray {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    void allocate(size_t n);
    void reset() { data_.reset(); }
    bool empty() const { return data_ == nullptr; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* data() { return data_.get(); }

  private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], Free> data_;
};

class RegionJoiner {
  public:
    enum class Added { joined, line_full };

    bool prepared() const { return !current_.empty(); }
    // Stripes a line can hold: w / 2 + 1, fixed by the first preparation.
    uint32_t line_capacity() const { return capacity_; }
    // Allocates the line buffers for width w unless they exist already.
    void prepare(int w);
    void release();

    // Joins a stripe whose coordinates have been checked against the image.
    Added add(const stripe_t& s);
    // Finishes every open region, empties both lines and forgets the line number.
    void end_frame();

    const RegionSums* finished() const { return finished_.data_or_null(); }
    size_t finished_count() const { return finished_.size(); }
    void clear_finished() { finished_.clear(); }

  private:
    struct Region {
        RegionSums sums;
        bool added;   // already copied to the finished list
        bool matched; // touched by a stripe of the line being built
    };
    struct Range {
        uint32_t x1;
        uint32_t x2;
        uint32_t region; // slot in pool_
    };

    class FinishedList {
      public:
        void push(const RegionSums& r);
        void clear() { size_ = 0; }
        size_t size() const { return size_; }
        const RegionSums* data_or_null() const { return size_ ? items_.get() : nullptr; }
        void release();

      private:
        struct Free {
            void operator()(RegionSums* p) const { std::free(p); }
        };
        std::unique_ptr<RegionSums[], Free> items_;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    static constexpr uint32_t no_line = static_cast<uint32_t>(-2);

    uint32_t new_region(const stripe_t& s);
    void add_to_region(Region& r, const stripe_t& s);
    void merge(uint32_t target, uint32_t absorbed);
    void finish(uint32_t slot);
    void store_regions(bool all);
    void swap_lines();

    MallocArray<Range> current_;
    MallocArray<Range> next_;
    uint32_t current_count_ = 0;
    uint32_t next_count_ = 0;
    uint32_t capacity_ = 0;
    uint32_t current_vline_ = no_line;

    MallocArray<Region> pool_;
    MallocArray<uint32_t> free_slots_;
    uint32_t free_count_ = 0;

    FinishedList finished_;
};

} // namespace ovx_blobs
