// The cwiid test double: one emulated Wiimote behind the real cwiid interface.
#include "testing/fakecwiid/fake_cwiid.h"

#include <cwiid.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Answers the cwiid calls from one set of globals, which the fake_cwiid_ functions change to play
// the Wiimote's side. cwiid_open starts a thread running mesg_loop; status requests and the
// control functions put messages in queue, and that thread hands them to the installed callback.
// Closing or resetting stops the thread first, then drops the callback and deletes the handle. A
// test normally sets the Wiimote present, lets the code under test open it, sends something, and
// calls fake_cwiid_flush before it checks results.
struct wiimote {
    int id;
};

namespace {

using namespace std::chrono_literals;

// The messages of one callback call. queue_locked puts a single message in each batch, so the
// callback sees a count of 1.
struct Batch {
    std::vector<cwiid_mesg> mesgs;
};

// state_mx guards everything below except the callback pointer, which deliver_mx guards: a
// delivery holds deliver_mx while the callback runs, so removing the callback waits for it,
// as with the real library.
std::mutex state_mx;
std::condition_variable state_cv;
std::mutex deliver_mx;
cwiid_mesg_callback_t* callback = nullptr;

bool present = false;
unsigned open_delay_ms = 0;
wiimote* handle = nullptr;
int open_flags = 0;
bool open_any = false;
bool lost = false;
uint8_t led = 0;
uint8_t rpt_mode = 0;
uint8_t battery = 0;
cwiid_ir_src ir[CWIID_IR_SRC_COUNT]{};
std::deque<Batch> queue;
bool delivering = false;
bool stop_thread = false;
std::thread mesg_thread;
std::vector<uint8_t> led_history;
fake_cwiid_counters counters{};
// Counted while deliver_mx is held, which must not nest state_mx inside it.
std::atomic<unsigned> delivered{0};

// The caller holds state_mx. The condition variable is shared by mesg_loop and fake_cwiid_flush,
// so all waiters are woken and each tests its own condition again.
void queue_locked(const cwiid_mesg& m) {
    queue.push_back(Batch{{m}});
    state_cv.notify_all();
}

// Waits for a running delivery, so callers ask before they lock state_mx: a callback that calls
// cwiid_set_led needs state_mx to finish, and holding it here would deadlock. Not to be called
// from the callback, whose thread already holds deliver_mx.
bool callback_installed() {
    std::lock_guard<std::mutex> lock(deliver_mx);
    return callback != nullptr;
}

void mesg_loop(wiimote* self) {
    std::unique_lock<std::mutex> lock(state_mx);
    for (;;) {
        state_cv.wait(lock, [] { return stop_thread || !queue.empty(); });
        // Stopping wins over pending batches: whatever is still queued at a close is not
        // delivered.
        if (stop_thread)
            return;
        Batch b = std::move(queue.front());
        queue.pop_front();
        // Set before the lock is released; otherwise fake_cwiid_flush could see the emptied queue
        // and return while the callback is still to run.
        delivering = true;
        lock.unlock();
        {
            std::lock_guard<std::mutex> dl(deliver_mx);
            // cwiid_request_status queues without a callback too; such a batch is dropped here and
            // not counted.
            if (callback != nullptr) {
                timespec ts{};
                clock_gettime(CLOCK_REALTIME, &ts);
                callback(self, static_cast<int>(b.mesgs.size()), b.mesgs.data(), &ts);
                delivered.fetch_add(1);
            }
        }
        lock.lock();
        delivering = false;
        state_cv.notify_all();
    }
}

// Entered and left with lock held, but released around the join, because mesg_loop needs state_mx
// to see stop_thread and a running callback may need it as well. Clearing stop_thread and queue
// afterwards lets the next open start a thread that neither quits at once nor delivers old
// messages.
void close_locked_thread(std::unique_lock<std::mutex>& lock) {
    stop_thread = true;
    state_cv.notify_all();
    std::thread t = std::move(mesg_thread);
    lock.unlock();
    if (t.joinable())
        t.join();
    lock.lock();
    stop_thread = false;
    queue.clear();
}

} // namespace

extern "C" {

cwiid_wiimote_t* cwiid_open(bdaddr_t* bdaddr, int flags) {
    unsigned delay;
    {
        std::lock_guard<std::mutex> lock(state_mx);
        ++counters.open_calls;
        open_flags = flags;
        static const bdaddr_t any{};
        open_any = bdaddr != nullptr && std::memcmp(bdaddr, &any, sizeof any) == 0;
        delay = open_delay_ms;
    }
    // Sleeps without the lock, so a test can read the flags or change present meanwhile. Presence
    // is judged after the delay: a Wiimote that appears during the search is found.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> lock(state_mx);
    // A second open while a handle exists fails like an absent Wiimote.
    if (!present || handle != nullptr)
        return nullptr;
    handle = new wiimote{1};
    lost = false;
    rpt_mode = 0;
    mesg_thread = std::thread(mesg_loop, handle);
    return handle;
}

int cwiid_close(cwiid_wiimote_t* wiimote) {
    std::unique_lock<std::mutex> lock(state_mx);
    ++counters.close_calls;
    if (wiimote == nullptr || wiimote != handle)
        return -1;
    // The thread must be gone before the handle is deleted, since mesg_loop passes that pointer to
    // the callback.
    close_locked_thread(lock);
    {
        std::lock_guard<std::mutex> dl(deliver_mx);
        callback = nullptr;
    }
    delete handle;
    handle = nullptr;
    rpt_mode = 0;
    return 0;
}

// state_mx is released before deliver_mx is taken, so a running callback can still use the other
// calls. Once this returns, the former callback is no longer running. The callback must not call
// it itself.
int cwiid_set_mesg_callback(cwiid_wiimote_t* wiimote, cwiid_mesg_callback_t* cb) {
    {
        std::lock_guard<std::mutex> lock(state_mx);
        if (wiimote == nullptr || wiimote != handle)
            return -1;
    }
    std::lock_guard<std::mutex> dl(deliver_mx);
    callback = cb;
    return 0;
}

int cwiid_set_led(cwiid_wiimote_t* wiimote, uint8_t l) {
    std::lock_guard<std::mutex> lock(state_mx);
    ++counters.led_calls;
    if (wiimote == nullptr || wiimote != handle || lost)
        return -1;
    led = l;
    led_history.push_back(l);
    return 0;
}

int cwiid_set_rpt_mode(cwiid_wiimote_t* wiimote, uint8_t mode) {
    std::lock_guard<std::mutex> lock(state_mx);
    ++counters.rpt_mode_calls;
    if (wiimote == nullptr || wiimote != handle || lost)
        return -1;
    rpt_mode = mode;
    return 0;
}

// Queues the answer whatever the report mode, unlike fake_cwiid_send_status, which needs
// CWIID_RPT_STATUS.
int cwiid_request_status(cwiid_wiimote_t* wiimote) {
    std::lock_guard<std::mutex> lock(state_mx);
    ++counters.request_status_calls;
    if (wiimote == nullptr || wiimote != handle || lost)
        return -1;
    cwiid_mesg m{};
    m.status_mesg.type = CWIID_MESG_STATUS;
    m.status_mesg.battery = battery;
    queue_locked(m);
    return 0;
}

int cwiid_get_state(cwiid_wiimote_t* wiimote, struct cwiid_state* state) {
    std::lock_guard<std::mutex> lock(state_mx);
    ++counters.get_state_calls;
    if (wiimote == nullptr || wiimote != handle || lost || state == nullptr)
        return -1;
    std::memset(state, 0, sizeof *state);
    state->rpt_mode = rpt_mode;
    state->led = led;
    state->battery = battery;
    // Without infrared reports the sources stay zeroed, so they read as not valid.
    if (rpt_mode & CWIID_RPT_IR)
        std::memcpy(state->ir_src, ir, sizeof ir);
    return 0;
}

// Tears down in the order of cwiid_close but without counting a close call. The thread is joined
// before the counters are cleared, so no late delivery adds to them.
void fake_cwiid_reset(void) {
    std::unique_lock<std::mutex> lock(state_mx);
    if (handle != nullptr) {
        close_locked_thread(lock);
        {
            std::lock_guard<std::mutex> dl(deliver_mx);
            callback = nullptr;
        }
        delete handle;
        handle = nullptr;
    }
    present = false;
    open_delay_ms = 0;
    open_flags = 0;
    open_any = false;
    lost = false;
    led = 0;
    rpt_mode = 0;
    battery = 0;
    std::memset(ir, 0, sizeof ir);
    queue.clear();
    led_history.clear();
    counters = fake_cwiid_counters{};
    delivered.store(0);
}

void fake_cwiid_set_present(bool p) {
    std::lock_guard<std::mutex> lock(state_mx);
    present = p;
}

void fake_cwiid_set_open_delay_ms(unsigned ms) {
    std::lock_guard<std::mutex> lock(state_mx);
    open_delay_ms = ms;
}

// The sources are stored even when no message can be queued, so a later cwiid_get_state still
// reports them. src must hold four entries.
void fake_cwiid_set_ir(const fake_cwiid_source src[4]) {
    const bool cb = callback_installed();
    std::lock_guard<std::mutex> lock(state_mx);
    cwiid_mesg m{};
    m.ir_mesg.type = CWIID_MESG_IR;
    for (int i = 0; i < CWIID_IR_SRC_COUNT; ++i) {
        ir[i].valid = src[i].valid ? 1 : 0;
        ir[i].pos[CWIID_X] = src[i].x;
        ir[i].pos[CWIID_Y] = src[i].y;
        ir[i].size = src[i].size;
        m.ir_mesg.src[i] = ir[i];
    }
    if (handle != nullptr && !lost && cb && (rpt_mode & CWIID_RPT_IR))
        queue_locked(m);
}

void fake_cwiid_send_status(uint8_t b) {
    const bool cb = callback_installed();
    std::lock_guard<std::mutex> lock(state_mx);
    battery = b;
    cwiid_mesg m{};
    m.status_mesg.type = CWIID_MESG_STATUS;
    m.status_mesg.battery = b;
    if (handle != nullptr && !lost && cb && (rpt_mode & CWIID_RPT_STATUS))
        queue_locked(m);
}

void fake_cwiid_send_other(void) {
    const bool cb = callback_installed();
    std::lock_guard<std::mutex> lock(state_mx);
    cwiid_mesg m{};
    m.btn_mesg.type = CWIID_MESG_BTN;
    if (handle != nullptr && !lost && cb)
        queue_locked(m);
}

// The handle stays open until cwiid_close. Messages queued earlier are still delivered before the
// error; afterwards the other senders queue nothing.
void fake_cwiid_lose(void) {
    const bool cb = callback_installed();
    std::lock_guard<std::mutex> lock(state_mx);
    if (handle == nullptr)
        return;
    lost = true;
    cwiid_mesg m{};
    m.error_mesg.type = CWIID_MESG_ERROR;
    m.error_mesg.error = CWIID_ERROR_DISCONNECT;
    if (cb)
        queue_locked(m);
}

// Called from the callback it would wait the full time and fail, as delivering stays true until
// the callback returns.
bool fake_cwiid_flush(void) {
    std::unique_lock<std::mutex> lock(state_mx);
    return state_cv.wait_for(lock, 5s, [] { return queue.empty() && !delivering; });
}

bool fake_cwiid_is_open(void) {
    std::lock_guard<std::mutex> lock(state_mx);
    return handle != nullptr;
}

bool fake_cwiid_has_callback(void) { return callback_installed(); }

int fake_cwiid_open_flags(void) {
    std::lock_guard<std::mutex> lock(state_mx);
    return open_flags;
}

bool fake_cwiid_open_any(void) {
    std::lock_guard<std::mutex> lock(state_mx);
    return open_any;
}

uint8_t fake_cwiid_led(void) {
    std::lock_guard<std::mutex> lock(state_mx);
    return led;
}

uint8_t fake_cwiid_rpt_mode(void) {
    std::lock_guard<std::mutex> lock(state_mx);
    return rpt_mode;
}

// Returns the full count even when fewer fit: with 5 values set and max 3, it copies 3 and returns
// 5.
unsigned fake_cwiid_led_history(uint8_t* out, unsigned max) {
    std::lock_guard<std::mutex> lock(state_mx);
    const unsigned n = static_cast<unsigned>(led_history.size());
    for (unsigned i = 0; i < n && i < max; ++i)
        out[i] = led_history[i];
    return n;
}

fake_cwiid_counters fake_cwiid_get_counters(void) {
    std::lock_guard<std::mutex> lock(state_mx);
    fake_cwiid_counters c = counters;
    c.callbacks_delivered = delivered.load();
    return c;
}

} // extern "C"
