// Blob extraction entry points: the process-wide stripe state of the capture thread, the size
// filter that turns finished regions into blobs, and the frame dump of debug letter p.
#include <cstdio>

#include "common/utils/utils.h"
#include "common/utils/check.h"
#include "core/blobs/draw_internal.h"
#include "core/blobs/image.h"
#include "core/blobs/regions.h"
#include "core/blobs/stripe_scan.h"

namespace {

struct ImageProcess {
    ovx_blobs::RegionJoiner joiner;
    dbg_flag_type dbg = DBG_CHECK;
    int dump_counter = 0;
    // Rejections are counted and reported once per frame: a corrupt camera stream can carry
    // thousands of them, and a log line each would drown the log.
    unsigned outside_image = 0;
    unsigned over_capacity = 0;
};

ImageProcess state;

// Whether every pixel the stripe names lies inside the image. The x range is in stripe units,
// ratio of them to a column.
bool stripe_inside(const stripe_t& s, const image_t& img) {
    if (img.w <= 0 || img.h <= 0 || !(img.ratio > 0.0f))
        return false;
    if (s.vline >= static_cast<uint32_t>(img.h) || s.hstart > s.hstop)
        return false;
    return static_cast<double>(s.hstop) / img.ratio < static_cast<double>(img.w);
}

void report_rejections() {
    if (state.outside_image != 0)
        ovx_int_log_message("Dropped %u stripes lying outside the image!\n", state.outside_image);
    if (state.over_capacity != 0)
        ovx_int_log_message("Dropped %u stripes beyond the %u a line can hold!\n",
                            state.over_capacity, state.joiner.line_capacity());
    state.outside_image = state.over_capacity = 0;
}

void dump_frame(const image_t& img) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.data", state.dump_counter++);
    ovx_int_log_message("%s\n", name);
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr)
        return;
    std::fwrite(img.bitmap, 1, static_cast<size_t>(img.w) * static_cast<size_t>(img.h), f);
    std::fclose(f);
}

} // namespace

extern "C" {

void ovx_int_prepare_for_processing(int w, int /*h*/) {
    state.joiner.prepare(w);
    if (state.dbg == DBG_CHECK)
        state.dbg = ovx_int_get_dbg_flag('p');
}

void ovx_int_cleanup_after_processing(void) {
    state.joiner.release();
}

void ovx_int_to_stripes(image_t* img) {
    OVX_CHECK("image_process", img != nullptr);
    if (img->w <= 0 || img->h <= 0)
        return;
    OVX_CHECK("image_process", img->bitmap != nullptr);
    ovx_blobs::scan_bitmap(img->bitmap, static_cast<uint32_t>(img->w),
                           static_cast<uint32_t>(img->h), [img](const stripe_t& s) {
                               stripe_t copy = s;
                               ovx_int_add_stripe(&copy, img);
                           });
}

bool ovx_int_add_stripe(stripe_t* stripe, image_t* img) {
    OVX_CHECK("image_process", stripe != nullptr);
    OVX_CHECK("image_process", img != nullptr);
    OVX_CHECK("image_process", state.joiner.prepared());
    if (!stripe_inside(*stripe, *img)) {
        ++state.outside_image;
        return true;
    }
    ovx_blobs::draw_stripe(img, stripe->hstart, stripe->vline, stripe->hstop, 128);
    if (state.joiner.add(*stripe) == ovx_blobs::RegionJoiner::Added::line_full)
        ++state.over_capacity;
    return true;
}

int ovx_int_stripes_to_blobs(int num_blobs, bloblist_type* blt, int min_pts, int max_pts,
                             image_t* img) {
    OVX_CHECK("image_process", blt != nullptr);
    OVX_CHECK("image_process", img != nullptr);
    if (num_blobs < 0)
        num_blobs = 0;
    OVX_CHECK("image_process", num_blobs == 0 || blt->blobs != nullptr);

    state.joiner.end_frame();
    report_rejections();

    const ovx_blobs::RegionSums* regions = state.joiner.finished();
    const size_t count = state.joiner.finished_count();
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        const ovx_blobs::RegionSums& r = regions[i];
        if (r.points < min_pts || r.points > max_pts)
            continue;
        // A region without weight has no centre; only a corrupt decoded stream makes one.
        if (r.sum <= 0)
            continue;
        if (n < num_blobs) {
            const float cx = r.sum_x / static_cast<float>(r.sum);
            const float cy = r.sum_y / static_cast<float>(r.sum);
            blob_type& b = blt->blobs[n];
            b.x = static_cast<float>((img->w - 1) * 0.5 - cx / img->ratio);
            b.y = static_cast<float>((img->h - 1) * 0.5 - cy);
            b.score = static_cast<unsigned>(r.points);
            if (state.dbg == DBG_ON)
                ovx_int_log_message("PT: %g %g\n", static_cast<double>(b.x),
                                    static_cast<double>(b.y));
            if (ovx_blobs::drawable(img))
                ovx_int_draw_cross(img, ovx_blobs::clamp_index(cx / img->ratio, img->w),
                                   ovx_blobs::clamp_index(static_cast<double>(cy), img->h),
                                   img->w / 100);
        }
        ++n;
    }
    state.joiner.clear_finished();
    blt->num_blobs = static_cast<unsigned>(n < num_blobs ? n : num_blobs);

    if (state.dbg == DBG_ON && ovx_blobs::drawable(img))
        dump_frame(*img);
    return 0;
}

} // extern "C"
