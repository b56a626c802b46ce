// The five driver functions of the test driver, playing back a script, and the calls that
// write the script. Driver functions run on the tracking thread, scripting calls on the test's.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "common/utils/utils.h"
#include "drivers/runloop/runloop.h"
#include "testing/testdriver/script.h"
#include "testing/testdriver/testdriver.h"

namespace {

using ovx_testdrv::Script;
using ovx_testdrv::Step;

constexpr std::uint32_t kIdleSleepUs = 1000;

// Guards the script, cursor, init result, sensor size and source below, which the test's thread
// changes while the tracking thread plays them. It is not recursive, so a function holding it must
// not call another that locks it.
std::mutex script_mx;
Script script;
std::size_t cursor = 0;
int init_result = 0;
unsigned sensor_width = 640;
unsigned sensor_height = 480;
ovx_testdrv_source_fn source_fn = nullptr;
void* source_user = nullptr;

// Atomic because the driver functions count outside the lock while the test's thread may be
// reading.
std::atomic<unsigned> init_calls{0};
std::atomic<unsigned> get_frame_calls{0};
std::atomic<unsigned> frames_delivered{0};
std::atomic<unsigned> pause_calls{0};
std::atomic<unsigned> resume_calls{0};
std::atomic<unsigned> close_calls{0};
std::atomic<int> last_category{-1};

// What one get-frame call does, decided under the lock and carried out after it.
struct Turn {
    enum class Kind { step, source, idle } kind = Kind::idle;
    Step step;
    ovx_testdrv_source_fn fn = nullptr;
    void* user = nullptr;
    std::uint32_t sleep_us = 0;
};

// Steps come before the source, and the source before idling. With two steps and repeat set, the
// cursor goes 0, 1, 2 and then back to 0, so a source is not reached while a repeating script
// holds steps.
Turn next_turn() {
    std::lock_guard<std::mutex> lock(script_mx);
    Turn turn;
    turn.sleep_us = script.interval_us;
    if (cursor == script.steps.size() && script.repeat)
        cursor = 0;
    if (cursor < script.steps.size()) {
        turn.kind = Turn::Kind::step;
        turn.step = script.steps[cursor++];
    } else if (source_fn != nullptr) {
        turn.kind = Turn::Kind::source;
        turn.fn = source_fn;
        turn.user = source_user;
    } else if (turn.sleep_us == 0) {
        // Nothing left to play: idle briefly so a run with no frames does not spin.
        turn.sleep_us = kIdleSleepUs;
    }
    return turn;
}

int play_step(const Step& step, frame_type* f, bool* frame_acquired) {
    switch (step.kind) {
    case Step::Kind::error:
        return -1;
    case Step::Kind::no_frame:
        return 0;
    case Step::Kind::frame:
        break;
    }
    f->width = step.width;
    f->height = step.height;
    f->bloblist.num_blobs = step.num_blobs;
    std::copy_n(step.blobs.begin(), step.num_blobs, f->bloblist.blobs);
    if (step.face_reported) {
        f->face.reported = 1;
        f->face.confidence = step.face_confidence;
    }
    *frame_acquired = true;
    return 0;
}

} // namespace

extern "C" {

// A script file that cannot be read fails init, while malformed lines in it do not. A scripted
// initfail wins over the result set by the test, and the sensor size is written only on success.
int ovx_int_tracker_init(camera_control_block* ccb) {
    ++init_calls;
    last_category = static_cast<int>(ccb->device.category);
    const char* path = std::getenv("OVIX_TESTDRV_SCRIPT");
    if (path != nullptr && *path != '\0' && ovx_testdrv_load_script(path) < 0)
        return -1;
    // Taken only now because ovx_testdrv_load_script locks the same mutex; holding it across that
    // call would deadlock.
    std::lock_guard<std::mutex> lock(script_mx);
    if (script.init_fails)
        return -1;
    if (init_result != 0)
        return init_result;
    ccb->pixel_width = sensor_width;
    ccb->pixel_height = sensor_height;
    return 0;
}

// The flag is only raised here, not cleared, so the caller must pass it as false for "no frame"
// and the delivered count to come out right.
int ovx_int_tracker_get_frame(camera_control_block*, frame_type* f, bool* frame_acquired) {
    ++get_frame_calls;
    Turn turn = next_turn();
    // The sleep and the source call both run with the lock released, so the test can go on
    // scripting during a long interval.
    if (turn.sleep_us != 0)
        ovx_int_usleep(turn.sleep_us);
    int rv = 0;
    switch (turn.kind) {
    case Turn::Kind::step:
        rv = play_step(turn.step, f, frame_acquired);
        break;
    case Turn::Kind::source: {
        int answer = turn.fn(turn.user, f);
        if (answer < 0)
            rv = -1;
        else if (answer > 0) {
            // A source's count is cut to the 3 blobs a scripted step can hold: 5 becomes 3.
            f->bloblist.num_blobs = std::min(f->bloblist.num_blobs, 3u);
            *frame_acquired = true;
        }
        break;
    }
    case Turn::Kind::idle:
        break;
    }
    if (*frame_acquired)
        ++frames_delivered;
    return rv;
}

// Pause, resume and close are only counted. The cursor stays where it is, so playback goes on with
// the next step afterwards.
int ovx_int_tracker_pause(void) {
    ++pause_calls;
    return 0;
}

int ovx_int_tracker_resume(void) {
    ++resume_calls;
    return 0;
}

int ovx_int_tracker_close(void) {
    ++close_calls;
    return 0;
}

void ovx_testdrv_reset(void) {
    std::lock_guard<std::mutex> lock(script_mx);
    script = Script{};
    cursor = 0;
    init_result = 0;
    sensor_width = 640;
    sensor_height = 480;
    source_fn = nullptr;
    source_user = nullptr;
    init_calls = 0;
    get_frame_calls = 0;
    frames_delivered = 0;
    pause_calls = 0;
    resume_calls = 0;
    close_calls = 0;
    last_category = -1;
}

void ovx_testdrv_set_init_result(int result) {
    std::lock_guard<std::mutex> lock(script_mx);
    init_result = result;
}

void ovx_testdrv_set_sensor(unsigned width, unsigned height) {
    std::lock_guard<std::mutex> lock(script_mx);
    sensor_width = width;
    sensor_height = height;
}

// The step is built before the lock is taken. Null blobs give a frame without blobs, whatever
// num_blobs says.
void ovx_testdrv_push_frame(unsigned width, unsigned height, unsigned num_blobs, const blob_type* blobs) {
    Step step;
    step.kind = Step::Kind::frame;
    step.width = width;
    step.height = height;
    step.num_blobs = blobs != nullptr ? std::min<unsigned>(num_blobs, step.blobs.size()) : 0;
    std::copy_n(blobs, step.num_blobs, step.blobs.begin());
    std::lock_guard<std::mutex> lock(script_mx);
    script.steps.push_back(step);
}

void ovx_testdrv_push_face_frame(unsigned width, unsigned height, unsigned num_blobs, const blob_type* blobs,
                                 float confidence) {
    ovx_testdrv_push_frame(width, height, num_blobs, blobs);
    std::lock_guard<std::mutex> lock(script_mx);
    script.steps.back().face_reported = true;
    script.steps.back().face_confidence = confidence;
}

void ovx_testdrv_push_no_frame(void) {
    std::lock_guard<std::mutex> lock(script_mx);
    script.steps.push_back(Step{Step::Kind::no_frame});
}

void ovx_testdrv_push_error(void) {
    std::lock_guard<std::mutex> lock(script_mx);
    script.steps.push_back(Step{Step::Kind::error});
}

void ovx_testdrv_set_interval(uint32_t usec) {
    std::lock_guard<std::mutex> lock(script_mx);
    script.interval_us = usec;
}

void ovx_testdrv_set_repeat(bool repeat) {
    std::lock_guard<std::mutex> lock(script_mx);
    script.repeat = repeat;
}

// A get-frame call that has already picked its turn keeps the old function and user pointer, so
// both must stay valid until that call has returned.
void ovx_testdrv_set_source(ovx_testdrv_source_fn fn, void* user) {
    std::lock_guard<std::mutex> lock(script_mx);
    source_fn = fn;
    source_user = user;
}

int ovx_testdrv_load_script(const char* path) {
    if (path == nullptr)
        return -1;
    // Parsed into a local first, so reading the file does not hold up the tracking thread, and a
    // file that cannot be opened leaves the current script and cursor as they were.
    Script loaded;
    int malformed = ovx_testdrv::parse_file(path, loaded);
    if (malformed < 0)
        return -1;
    std::lock_guard<std::mutex> lock(script_mx);
    script = std::move(loaded);
    cursor = 0;
    return malformed;
}

// Each counter is read on its own, so while tracking runs the six values may not belong to one
// moment.
ovx_testdrv_counters ovx_testdrv_get_counters(void) {
    return {init_calls.load(), get_frame_calls.load(), frames_delivered.load(),
            pause_calls.load(), resume_calls.load(), close_calls.load()};
}

int ovx_testdrv_last_category(void) { return last_category.load(); }

} // extern "C"
