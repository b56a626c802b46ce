// The relay-fed Wii driver reading a shared record that holds garbage: the fuzz input becomes the
// 80-byte record and the preview image behind it, and the driver's own frame function (the one
// the run loop calls) reads blobs, their count and the preview out of it through the accessors
// of core/wii.
//
// The driver opens the channel as it does in a tracking server; then the record's bytes are
// moved from the file mapping into a heap block of exactly the mapped size, and the channel's
// mapping is pointed at it. AddressSanitizer cannot see past the end of a file mapping (the rest
// of its last page is readable), but it does see past a heap block, so a read or write outside
// the record and its image is a finding. The frame's bitmap and blob array are heap blocks of
// exactly their size too: 512 x 384 bytes, three blobs.
//
// What must hold, for every record:
// - a preview standing in the record (flag byte set) is copied byte for byte into the bitmap and
//   handed back (flag cleared); without the flag the bitmap is not touched;
// - a blob set is delivered exactly when the frame counter differs from the one this process saw
//   last, then with all three slots as they stand in the record and a count clamped to 0..3;
//   otherwise nothing in the frame changes;
// - the driver writes nothing in the record but the flag byte;
// - the driver waits exactly when it delivers nothing;
// - the same set is not delivered twice, and pause and resume change only the command and the
//   LED word;
// - the relay's getters answer the words standing in the record, and the command word only as
//   one of the three commands.
//
// Input: 80 bytes of record (a shorter input is padded with zeros), one byte of options, then a
// pattern repeated over the image area (the area is 192 KiB, far more than an input carries).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/prefs/prefs.h"
#include "core/wii/wii_com.h"
#include "drivers/runloop/runloop.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr size_t record_size = sizeof(comm_struct);
constexpr size_t image_offset = offsetof(comm_struct, frame);
// The file the channel maps: the record, then the image from the record's last four bytes on.
constexpr size_t area_size = record_size + OVX_WII_IMAGE_SIZE;
constexpr size_t flag_offset = offsetof(comm_struct, frame_filled);

// Options byte.
constexpr uint8_t opt_no_bitmap = 1;  // the run loop passes no bitmap when no preview is wanted
constexpr uint8_t opt_read_again = 2; // a second frame without a new publication
constexpr uint8_t opt_pause = 4;      // pause and resume between the two frames
constexpr uint8_t opt_getters = 8;    // the relay's locked getters over the same record

// Run LEDs 1 and 4, pause LEDs 2 and 3: bits 4-7 and 0-3 of the LED word.
constexpr int led_word = 0x96;
constexpr uint8_t bitmap_fill = 0xa5;
constexpr uint8_t blob_fill = 0x5a;
constexpr unsigned count_sentinel = 0xdeadu;

mmap_s* channel = nullptr;
void* file_view = nullptr;     // the mapping the channel had; given back at exit
uint8_t* record = nullptr;     // the heap block standing in for it
uint8_t* bitmap = nullptr;     // OVX_WII_IMAGE_SIZE bytes
blob_type* blobs = nullptr;    // three slots
int32_t seen_counter = 0;      // the counter this process saw last, as the channel keeps it
std::vector<uint8_t> snapshot; // the record before the driver ran
uint64_t waited_us = 0;        // what the driver asked to sleep for
const std::vector<uint8_t> untouched_bitmap(OVX_WII_IMAGE_SIZE, bitmap_fill);

void restore_mapping() {
    if (channel != nullptr && file_view != nullptr) {
        ovx_int_tracker_close();
        channel->data = file_view;
    }
    std::free(record);
    std::free(bitmap);
    std::free(blobs);
}

int32_t read_i32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int32_t counter_in(const uint8_t* rec) { return read_i32(rec + offsetof(comm_struct, frame_counter)); }

// One call of the driver's frame function, checked against the record as it stood before.
void read_frame(bool with_bitmap) {
    snapshot.assign(record, record + area_size);
    const bool preview = snapshot[flag_offset] != 0;
    const bool fresh = counter_in(snapshot.data()) != seen_counter;
    const int32_t count = read_i32(snapshot.data() + offsetof(comm_struct, num_blobs));

    std::memset(bitmap, bitmap_fill, OVX_WII_IMAGE_SIZE);
    std::memset(blobs, blob_fill, 3 * sizeof(blob_type));
    const std::vector<uint8_t> blobs_before(reinterpret_cast<uint8_t*>(blobs),
                                            reinterpret_cast<uint8_t*>(blobs) + 3 * sizeof(blob_type));
    frame_type frame{{count_sentinel, blobs}, 0, 0, 0, with_bitmap ? bitmap : nullptr, {}};
    camera_control_block ccb{};
    bool acquired = false;
    waited_us = 0;

    FUZZ_REQUIRE(ovx_int_tracker_get_frame(&ccb, &frame, &acquired) == 0);

    FUZZ_REQUIRE(frame.width == OVX_WII_IMAGE_WIDTH && frame.height == OVX_WII_IMAGE_HEIGHT);
    FUZZ_REQUIRE(frame.bloblist.blobs == blobs && frame.bitmap == (with_bitmap ? bitmap : nullptr));
    if (with_bitmap && preview) {
        FUZZ_REQUIRE(std::memcmp(bitmap, snapshot.data() + image_offset, OVX_WII_IMAGE_SIZE) == 0);
    } else {
        FUZZ_REQUIRE(std::memcmp(bitmap, untouched_bitmap.data(), OVX_WII_IMAGE_SIZE) == 0);
    }
    // The preview is handed back whether or not it was wanted: the relay may draw the next one.
    FUZZ_REQUIRE(record[flag_offset] == 0);

    FUZZ_REQUIRE(acquired == fresh);
    // With nothing new the driver waits rather than have the run loop spin on the record.
    FUZZ_REQUIRE((waited_us != 0) == !fresh);
    if (fresh) {
        const unsigned want = static_cast<unsigned>(count < 0 ? 0 : (count > 3 ? 3 : count));
        FUZZ_REQUIRE(frame.bloblist.num_blobs == want);
        FUZZ_REQUIRE(std::memcmp(blobs, snapshot.data() + offsetof(comm_struct, blobs), 3 * sizeof(blob_type)) == 0);
        seen_counter = counter_in(snapshot.data());
    } else {
        FUZZ_REQUIRE(frame.bloblist.num_blobs == count_sentinel);
        FUZZ_REQUIRE(std::memcmp(blobs, blobs_before.data(), blobs_before.size()) == 0);
    }

    // Nothing else in the record or its image was written.
    snapshot[flag_offset] = 0;
    FUZZ_REQUIRE(std::memcmp(record, snapshot.data(), area_size) == 0);
}

// Pause or resume: the command word and the LED word change, nothing else.
void pause_or_resume(bool pause) {
    snapshot.assign(record, record + area_size);
    FUZZ_REQUIRE((pause ? ovx_int_tracker_pause() : ovx_int_tracker_resume()) == 0);
    const command_t want = pause ? SLEEP : WAKEUP;
    FUZZ_REQUIRE(std::memcmp(record + offsetof(comm_struct, command), &want, sizeof want) == 0);
    FUZZ_REQUIRE(read_i32(record + offsetof(comm_struct, wii_indication)) == led_word);
    std::memcpy(snapshot.data() + offsetof(comm_struct, command), &want, sizeof want);
    std::memcpy(snapshot.data() + offsetof(comm_struct, wii_indication), &led_word, sizeof led_word);
    FUZZ_REQUIRE(std::memcmp(record, snapshot.data(), area_size) == 0);
}

// The settings the relay reads back are the words standing in the record.
void check_getters() {
    const uint8_t* r = record;
    FUZZ_REQUIRE(ovx_int_getThreshold(channel) == read_i32(r + offsetof(comm_struct, threshold)));
    FUZZ_REQUIRE(ovx_int_getMinBlob(channel) == read_i32(r + offsetof(comm_struct, min_blob)));
    FUZZ_REQUIRE(ovx_int_getMaxBlob(channel) == read_i32(r + offsetof(comm_struct, max_blob)));
    FUZZ_REQUIRE(ovx_int_getOptLevel(channel) == read_i32(r + offsetof(comm_struct, opt_level)));
    FUZZ_REQUIRE(ovx_int_getWiiIndication(channel) == read_i32(r + offsetof(comm_struct, wii_indication)));
    const float eff = ovx_int_getEff(channel);
    FUZZ_REQUIRE(std::memcmp(&eff, r + offsetof(comm_struct, exp_filt_factor), sizeof eff) == 0);
    const command_t cmd = ovx_int_getCommand(channel);
    const int32_t word = read_i32(r + offsetof(comm_struct, command));
    FUZZ_REQUIRE(cmd == STOP || cmd == SLEEP || cmd == WAKEUP);
    if (word == STOP || word == SLEEP || word == WAKEUP)
        FUZZ_REQUIRE(static_cast<int32_t>(cmd) == word);
}

} // namespace

// The link wraps the driver's sleep (-Wl,--wrap): the wait is recorded instead of slept, so a
// frame without a new set costs no 5 ms of the fuzzer's time.
extern "C" void __wrap_ovx_int_usleep(uint32_t usec) { waited_us += usec; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string config = ovix_fuzz::make_scratch_home("wii");
    const char text[] = "[Global]\nInput = \"Wii\"\n\n[Wii]\nCapture-device = \"Wiimote\"\n"
                        "Running-indication = \"1001\"\nPaused-indication = \"0110\"\n";
    ovix_fuzz::write_file(config, text, sizeof text - 1);
    camera_control_block ccb{};
    if (!ovx_int_read_prefs(nullptr, true) || ovx_int_tracker_init(&ccb) != 0) {
        std::fprintf(stderr, "the driver did not open the channel\n");
        std::abort();
    }
    // Opening the same file again hands out the driver's own mapping.
    if (!ovx_int_initWiiCom(false, &channel) || channel->data == nullptr || channel->size < area_size) {
        std::fprintf(stderr, "no mapping of the Wii record\n");
        std::abort();
    }
    record = static_cast<uint8_t*>(std::malloc(area_size));
    bitmap = static_cast<uint8_t*>(std::malloc(OVX_WII_IMAGE_SIZE));
    blobs = static_cast<blob_type*>(std::malloc(3 * sizeof(blob_type)));
    if (record == nullptr || bitmap == nullptr || blobs == nullptr)
        std::abort();
    std::memcpy(record, channel->data, area_size);
    seen_counter = counter_in(record); // the channel took the standing set as seen when it opened
    file_view = channel->data;
    channel->data = record;
    std::atexit(restore_mapping);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t options = size > record_size ? data[record_size] : 0;
    const uint8_t* pattern = size > record_size + 1 ? data + record_size + 1 : nullptr;
    const size_t pattern_len = pattern != nullptr ? size - record_size - 1 : 0;
    uint8_t* image = record + image_offset;
    if (pattern == nullptr) {
        for (size_t i = 0; i < OVX_WII_IMAGE_SIZE; ++i)
            image[i] = static_cast<uint8_t>(i * 31u);
    } else {
        for (size_t at = 0; at < OVX_WII_IMAGE_SIZE; at += pattern_len)
            std::memcpy(image + at, pattern, std::min(pattern_len, OVX_WII_IMAGE_SIZE - at));
    }
    std::memset(record, 0, record_size);
    std::memcpy(record, data, size < record_size ? size : record_size);

    const bool with_bitmap = (options & opt_no_bitmap) == 0;
    if ((options & opt_getters) != 0)
        check_getters();
    read_frame(with_bitmap);
    if ((options & opt_pause) != 0) {
        pause_or_resume(true);
        pause_or_resume(false);
    }
    if ((options & opt_read_again) != 0)
        read_frame(with_bitmap); // flag cleared, counter seen: an empty frame
    ovix_fuzz::trim_log();
    return 0;
}
