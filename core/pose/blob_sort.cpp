// Orders a frame's blobs so that blob i is the image of model point i, or, for the one-point
// models, so that the largest blob comes first. Comparisons are strict: equal keys do not swap
// except where the one-point order deliberately favours the later blob.
#include <algorithm>
#include <utility>

#include "core/pose/pose.h"
#include "core/pose/pose_state.h"

namespace {

void sort_cap(blob_type* b) {
    // Top point (largest y) first, then the left and right ones by x.
    int top = 0;
    if (b[1].y > b[0].y) top = 1;
    if (b[2].y > b[top].y) top = 2;
    std::swap(b[0], b[top]);
    if (b[1].x > b[2].x) std::swap(b[1], b[2]);
}

void sort_clip(blob_type* b) {
    auto order = [b](int i, int j) {
        if (b[j].y > b[i].y) std::swap(b[i], b[j]);
    };
    order(0, 1);
    order(1, 2);
    order(0, 1);
}

void sort_single(blob_type* b, unsigned count) {
    if (count < 2) return;
    if (count == 2) {
        if (b[1].score >= b[0].score) std::swap(b[0], b[1]);
        return;
    }
    if (b[0].score > b[1].score) {
        if (b[2].score >= b[0].score) std::swap(b[0], b[2]);
    } else if (b[1].score > b[2].score) {
        std::swap(b[0], b[1]);
    } else {
        std::swap(b[0], b[2]);
    }
}

} // namespace

extern "C" void ovx_int_pose_sort_blobs(bloblist_type bl) {
    const unsigned count = std::min(bl.num_blobs, 3u);
    if (count == 0 || bl.blobs == nullptr) return;
    switch (ovx::pose::state().type) {
    case ovx::pose::M_CAP:
        if (count == 3) sort_cap(bl.blobs);
        break;
    case ovx::pose::M_CLIP:
        if (count == 3) sort_clip(bl.blobs);
        break;
    case ovx::pose::M_SINGLE:
    case ovx::pose::M_FACE:
        sort_single(bl.blobs, count);
        break;
    }
}
