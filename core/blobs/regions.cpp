/*
 * Connected regions are built from stripes arriving in line order, with only two lines in memory:
 * stripes of the line being built are compared with those of the line above. Stripes hold slot
 * numbers into a pool, so joining regions means rewriting slot numbers. A region that gets no
 * stripe from the next line is copied to the finished list and its slot freed. Storage must be
 * prepared before adding, and the frame ended before the finished list is complete.
 */
#include "core/blobs/regions.h"

#include <cstring>
#include <utility>

#include "common/utils/utils.h"
#include "common/utils/check.h"

namespace ovx_blobs {

template <class T> void MallocArray<T>::allocate(size_t n) {
    data_.reset(static_cast<T*>(ovx_int_my_malloc(n * sizeof(T))));
}

void RegionJoiner::FinishedList::push(const RegionSums& r) {
    if (size_ == capacity_) {
        // Grows only when a frame has more regions than any frame before it.
        const size_t grown = capacity_ ? capacity_ * 2 : 64;
        auto* bigger = static_cast<RegionSums*>(ovx_int_my_malloc(grown * sizeof(RegionSums)));
        // The copy must precede the reset below, which frees the old block.
        if (size_)
            std::memcpy(bigger, items_.get(), size_ * sizeof(RegionSums));
        items_.reset(bigger);
        capacity_ = grown;
    }
    items_[size_++] = r;
}

void RegionJoiner::FinishedList::release() {
    items_.reset();
    size_ = capacity_ = 0;
}

void RegionJoiner::prepare(int w) {
    if (prepared())
        return;
    // Separate runs need a gap between them: width 5 fits runs at 0, 2 and 4, and 5 / 2 + 1 = 3.
    capacity_ = static_cast<uint32_t>((w > 0 ? w : 0) / 2 + 1);
    current_.allocate(capacity_);
    next_.allocate(capacity_);
    // Each open region is owned by at least one stripe of the two lines held.
    const uint32_t slots = 2 * capacity_;
    pool_.allocate(slots);
    free_slots_.allocate(slots);
    // Filled in descending order because slots are taken from the end, so slot 0 is handed out
    // first.
    for (uint32_t i = 0; i < slots; ++i)
        free_slots_[i] = slots - 1 - i;
    free_count_ = slots;
    current_count_ = next_count_ = 0;
    current_vline_ = no_line;
}

void RegionJoiner::release() {
    current_.reset();
    next_.reset();
    pool_.reset();
    free_slots_.reset();
    finished_.release();
    capacity_ = current_count_ = next_count_ = free_count_ = 0;
    current_vline_ = no_line;
}

void RegionJoiner::add_to_region(Region& r, const stripe_t& s) {
    const auto add = [](float stored, uint64_t increment) {
        return static_cast<float>(static_cast<double>(stored) + static_cast<double>(increment));
    };
    // Turns the run-relative sum into an absolute one: weights 5 and 7 from x 10 give 12 * 10 + 7
    // = 127, which equals 10 * 5 + 11 * 7.
    r.sums.sum_x = add(r.sums.sum_x, uint64_t{s.sum} * s.hstart + s.sum_x);
    r.sums.sum_y = add(r.sums.sum_y, uint64_t{s.sum} * s.vline);
    r.sums.sum += s.sum;
    r.sums.points += s.points;
}

uint32_t RegionJoiner::new_region(const stripe_t& s) {
    OVX_CHECK("image_process", free_count_ > 0);
    const uint32_t slot = free_slots_[--free_count_];
    Region& r = pool_[slot];
    // Overwrites the marks and sums left by the slot's previous region.
    r = Region{RegionSums{}, false, true};
    add_to_region(r, s);
    return slot;
}

void RegionJoiner::merge(uint32_t target, uint32_t absorbed) {
    RegionSums& t = pool_[target].sums;
    const RegionSums& a = pool_[absorbed].sums;
    t.sum_x += a.sum_x;
    t.sum_y += a.sum_y;
    t.sum += a.sum;
    t.points += a.points;
    // Both lines may mention the absorbed slot, so every reference must move before the slot is
    // freed for reuse.
    for (uint32_t i = 0; i < current_count_; ++i)
        if (current_[i].region == absorbed)
            current_[i].region = target;
    for (uint32_t i = 0; i < next_count_; ++i)
        if (next_[i].region == absorbed)
            next_[i].region = target;
    free_slots_[free_count_++] = absorbed;
}

void RegionJoiner::finish(uint32_t slot) {
    Region& r = pool_[slot];
    r.added = true;
    finished_.push(r.sums);
    // The slot keeps its contents (and its added mark) until the next allocation, which never
    // happens while the lines that still mention it are being walked.
    free_slots_[free_count_++] = slot;
}

// The first loop needs the matched marks that the second one clears for the next line. The added
// mark keeps a region with several stripes from being finished, and its slot freed, twice.
void RegionJoiner::store_regions(bool all) {
    for (uint32_t i = 0; i < current_count_; ++i) {
        const Region& r = pool_[current_[i].region];
        if (!r.matched && !r.added)
            finish(current_[i].region);
    }
    for (uint32_t i = 0; i < next_count_; ++i) {
        Region& r = pool_[next_[i].region];
        r.matched = false;
        if (all && !r.added)
            finish(next_[i].region);
    }
}

void RegionJoiner::swap_lines() {
    std::swap(current_, next_);
    current_count_ = next_count_;
    next_count_ = 0;
}

RegionJoiner::Added RegionJoiner::add(const stripe_t& s) {
    OVX_CHECK("image_process", prepared());
    if (s.vline == current_vline_) {
        // Another stripe of the line being built.
    } else if (s.vline == current_vline_ + 1) {
        store_regions(false);
        swap_lines();
        current_vline_ = s.vline;
    } else {
        // A skipped or earlier line cannot touch the held ones, so everything open is finished.
        store_regions(true);
        current_count_ = next_count_ = 0;
        current_vline_ = s.vline;
    }
    // Checked after the line change, so a full line doesn't block the next one; a dropped stripe
    // marks no region as matched.
    if (next_count_ == capacity_)
        return Added::line_full;

    // Stripes touch when they overlap or meet at a corner; signed, so a stripe at x 0 reaches
    // back to x -1.
    const int64_t reach_left = int64_t{s.hstart} - 1;
    const int64_t reach_right = int64_t{s.hstop} + 1;
    bool have_target = false;
    uint32_t target = 0;
    for (uint32_t i = 0; i < current_count_; ++i) {
        const Range& above = current_[i];
        // A stripe 10..12 reaches 9..13, so one above ending at 9 touches it and one ending at 8
        // does not.
        if (int64_t{above.x2} < reach_left || reach_right < int64_t{above.x1})
            continue;
        pool_[above.region].matched = true;
        if (!have_target) {
            have_target = true;
            target = above.region;
        } else if (above.region != target) {
            // A stripe bridging two regions makes them one; the first region met from the start of
            // the line above survives.
            merge(target, above.region);
        }
    }
    if (have_target)
        add_to_region(pool_[target], s);
    else
        target = new_region(s);
    next_[next_count_++] = Range{s.hstart, s.hstop, target};
    return Added::joined;
}

void RegionJoiner::end_frame() {
    store_regions(true);
    current_count_ = next_count_ = 0;
    current_vline_ = no_line;
}

} // namespace ovx_blobs
