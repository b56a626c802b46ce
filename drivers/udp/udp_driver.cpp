// The UDP input: poses that other head-tracking software (or `ovix udp` on another machine)
// sends, handed to the pipeline whole as the frame's pose report. Each frame takes the newest
// pose that arrived since the last one, so a sender faster than the pipeline adds no lag.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/utils/check.h"
#include "common/utils/utils.h"
#include "core/prefs/pref_global.h"
#include "core/prefs/udp_driver_prefs.h"
#include "drivers/runloop/runloop.h"
#include "drivers/udp/udp_listener.h"
#include "drivers/udp/udp_pose_packet.h"

namespace {

// How long one pass waits for a packet: short enough that a pause or a shutdown, which the run
// loop takes between passes, is never kept waiting noticeably.
constexpr int wait_ms = 20;

int socket_fd = -1;

// Packets dropped this run; the first of each kind is logged, the totals when the run ends.
struct Counts {
    unsigned long poses = 0;
    unsigned long wrong_size = 0;
    unsigned long not_finite = 0;
} counts;

void count_dropped(ovx_udp::packet_verdict verdict, size_t size) {
    if (verdict == ovx_udp::packet_verdict::wrong_size) {
        if (counts.wrong_size++ == 0)
            ovx_int_log_message("UDP input: dropped a packet of %zu bytes (a pose is %zu); further ones are "
                                "counted, not logged\n",
                                size, ovx_udp::pose_packet_size);
    } else if (verdict == ovx_udp::packet_verdict::not_finite) {
        if (counts.not_finite++ == 0)
            ovx_int_log_message("UDP input: dropped a pose with a value that is not a number or infinite; "
                                "further ones are counted, not logged\n");
    }
}

// Reads every datagram waiting; true when one of them was a pose (the newest is in *pose).
bool drain(pose_report_type* pose) {
    bool got = false;
    // One byte more than a pose, and MSG_TRUNC for the true size, so no longer packet passes.
    std::array<uint8_t, ovx_udp::pose_packet_size + 1> buf{};
    for (;;) {
        const ssize_t n = recv(socket_fd, buf.data(), buf.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0)
            return got;
        const size_t size = static_cast<size_t>(n); // the datagram's own size, even when cut
        const ovx_udp::packet_verdict v = ovx_udp::read_pose_packet(buf.data(), size, pose);
        if (v == ovx_udp::packet_verdict::pose) {
            ++counts.poses;
            got = true;
        } else {
            count_dropped(v, size);
        }
    }
}

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

} // namespace

extern "C" {

int ovx_int_tracker_init(camera_control_block* ccb) {
    OVX_CHECK("udp", ccb != nullptr);
    // No camera: no picture, no lens; the pose arrives whole.
    ccb->pixel_width = 0;
    ccb->pixel_height = 0;
    ccb->field_of_view = 0.0f;
    ccb->blob_space_width = 0;
    counts = Counts{};
    const std::unique_ptr<char, FreeDeleter> section(ovx_int_get_device_section());
    std::array<char, 256> address{};
    ovx_int_udp_get_listen_address(address.data(), address.size());
    const int port = ovx_int_udp_get_port();
    std::string problem;
    socket_fd = ovx_udp::open_pose_listener(address.data(), port, section ? section.get() : "Udp", &problem);
    if (socket_fd < 0) {
        ovx_int_log_message("UDP input: %s\n", problem.c_str());
        ovx_int_cal_set_reason(problem.c_str());
        return 1;
    }
    ovx_int_log_message("UDP input: listening on %s port %d\n", address.data(), port);
    return 0;
}

int ovx_int_tracker_get_frame(camera_control_block* ccb, frame_type* frame, bool* frame_acquired) {
    (void)ccb;
    OVX_CHECK("udp", frame != nullptr && frame_acquired != nullptr && socket_fd >= 0);
    pollfd pfd{socket_fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, wait_ms);
    if (ready < 0 && errno != EINTR) {
        ovx_int_log_message("UDP input: waiting for packets failed: %s\n", std::strerror(errno));
        return -1;
    }
    if (ready <= 0)
        return 0;
    pose_report_type pose{};
    if (!drain(&pose))
        return 0;
    frame->width = 0;
    frame->height = 0;
    frame->bloblist.num_blobs = 0;
    frame->pose = pose;
    *frame_acquired = true;
    return 0;
}

int ovx_int_tracker_pause(void) { return 0; }

int ovx_int_tracker_resume(void) {
    // What arrived while paused is old news: the first frame after it is the next packet.
    pose_report_type stale{};
    (void)drain(&stale);
    return 0;
}

int ovx_int_tracker_close(void) {
    if (socket_fd >= 0) {
        close(socket_fd);
        socket_fd = -1;
    }
    ovx_int_log_message("UDP input: %lu poses received, %lu packets dropped (%lu of another size, %lu not "
                        "finite)\n",
                        counts.poses, counts.wrong_size + counts.not_finite, counts.wrong_size,
                        counts.not_finite);
    return 0;
}

} // extern "C"
