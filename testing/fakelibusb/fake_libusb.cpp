// The libusb-1.0 functions the USB transport calls, answered from an emulated bus.
#include "testing/fakelibusb/fake_libusb.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

// Emulates a USB bus in one Bus object that both the libusb functions and the fakeusb_ control
// functions work on. A test plugs in devices, queues IN packets and arms failures; the code under
// test then lists, opens, configures and claims as usual. Bulk transfers split by direction: IN is
// answered from a stream or a queue, OUT is recorded and passed to the hook, which can queue the
// reply for the next IN. Counters keep track of what was taken and given back, so a test can find
// leaks. fakeusb_reset belongs between tests, because the Bus lives as long as the process.
struct libusb_context {
    int unused = 0;
};

// Owned by Bus::devices; lists and handles carry plain pointers to it, which end with
// fakeusb_reset. An error of 0 means the call works.
struct libusb_device {
    uint16_t vendor = 0;
    uint16_t product = 0;
    int open_error = 0;
    int descriptor_error = 0;
};

struct libusb_device_handle {
    libusb_device* device = nullptr;
};

namespace {

// Either a packet or a failed transfer: with a nonzero error the data is not looked at.
struct InItem {
    std::vector<unsigned char> data;
    int error = 0;
};

struct OutRecord {
    unsigned char endpoint;
    std::vector<unsigned char> data;
};

// A failure that fires once: skip counts the transfers still to be accepted before it.
struct OutFailure {
    bool armed = false;
    int skip = 0;
    int error = 0;
    int transferred = 0;
};

struct Bus {
    // Held through pointers so that device addresses already handed out stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<libusb_device>> devices;
    std::vector<std::unique_ptr<libusb_context>> contexts;
    std::array<int, FAKEUSB_OP_COUNT> failures{};
    int active_configuration = 0;
    bool ignore_set_configuration = false;
    // Indexed by the whole endpoint byte, direction bit included, so every unsigned char fits:
    // endpoint 0x81 uses entry 129.
    std::array<std::deque<InItem>, 256> in_queues;
    std::array<size_t, 256> streaming{};
    std::vector<OutRecord> out_records;
    OutFailure out_failure;
    fakeusb_out_hook hook = nullptr;
    void* hook_context = nullptr;
    unsigned int last_in_timeout = 0;
    int last_in_length = 0;
    unsigned int last_out_timeout = 0;
    unsigned int in_requests = 0;
    fakeusb_counters counters{};

    Bus() { reset_counters(); }
    // The three fields set to -1 need a mark for not yet set, as 0 is a valid interface number and
    // log level.
    void reset_counters() {
        counters = fakeusb_counters{};
        counters.claimed_interface = -1;
        counters.released_interface = -1;
        counters.log_level = -1;
    }
};

// Built on first use, so it is ready even for a call made while other static objects are being
// constructed.
Bus& bus() {
    static Bus instance;
    return instance;
}

int failure_of(fakeusb_op op) { return bus().failures[op]; }

// A stream goes before the queue, and an empty queue times out. The caller has already set
// *transferred to 0, which the time-out and error returns rely on.
int in_transfer(unsigned char endpoint, unsigned char* data, int length, int* transferred) {
    Bus& b = bus();
    ++b.in_requests;
    if (b.streaming[endpoint] > 0) {
        // Cut to the caller's buffer without an overflow error: a stream of 512 read with length
        // 64 gives 64 bytes each time.
        int n = std::min(length, static_cast<int>(b.streaming[endpoint]));
        std::memset(data, 0xAA, static_cast<size_t>(n));
        *transferred = n;
        return 0;
    }
    auto& queue = b.in_queues[endpoint];
    if (queue.empty())
        return LIBUSB_ERROR_TIMEOUT;  // the time-out is not waited for: tests stay fast
    InItem item = std::move(queue.front());
    // Removed before the error is looked at, so a queued error is answered once and the next
    // transfer goes on with the following item.
    queue.pop_front();
    if (item.error != 0)
        return item.error;
    size_t n = std::min(item.data.size(), static_cast<size_t>(length));
    if (n > 0)
        std::memcpy(data, item.data.data(), n);
    *transferred = static_cast<int>(n);
    // A packet longer than the buffer is cut and its rest lost: 10 bytes read with length 8 give 8
    // bytes and LIBUSB_ERROR_OVERFLOW.
    return item.data.size() > static_cast<size_t>(length) ? LIBUSB_ERROR_OVERFLOW : 0;
}

int out_transfer(unsigned char endpoint, const unsigned char* data, int length, int* transferred) {
    Bus& b = bus();
    // With skip 2 the next two transfers are accepted, the third fails and the fourth is accepted
    // again. The failing one is neither recorded nor shown to the hook.
    if (b.out_failure.armed) {
        if (b.out_failure.skip == 0) {
            b.out_failure.armed = false;
            *transferred = b.out_failure.transferred;
            return b.out_failure.error;
        }
        --b.out_failure.skip;
    }
    // Copies the bytes, since the caller may reuse its buffer after the transfer.
    b.out_records.push_back({endpoint, std::vector<unsigned char>(data, data + length)});
    *transferred = length;
    // Runs last, so the hook finds the packet already recorded, and replies it queues are there
    // for the next IN transfer.
    if (b.hook != nullptr)
        b.hook(endpoint, data, static_cast<size_t>(length), b.hook_context);
    return 0;
}

} // namespace

extern "C" {

// ---- libusb-1.0 ----

FAKEUSB_API int libusb_init(libusb_context** ctx) {
    if (int e = failure_of(FAKEUSB_INIT); e != 0)
        return e;
    Bus& b = bus();
    b.contexts.push_back(std::make_unique<libusb_context>());
    if (ctx != nullptr)
        *ctx = b.contexts.back().get();
    ++b.counters.inits;
    ++b.counters.live_contexts;
    return 0;
}

FAKEUSB_API void libusb_exit(libusb_context* ctx) {
    Bus& b = bus();
    ++b.counters.exits;
    auto it = std::find_if(b.contexts.begin(), b.contexts.end(),
                           [ctx](const auto& c) { return c.get() == ctx; });
    // Every call counts as an exit, but only a pointer still in contexts lowers live_contexts.
    if (it != b.contexts.end()) {
        b.contexts.erase(it);
        --b.counters.live_contexts;
    }
}

FAKEUSB_API void libusb_set_debug(libusb_context*, int level) { bus().counters.log_level = level; }

FAKEUSB_API int libusb_set_option(libusb_context*, enum libusb_option option, ...) {
    // The type of the variable argument depends on the option, so it is read as int for the log
    // level alone; other options are accepted and ignored.
    if (option == LIBUSB_OPTION_LOG_LEVEL) {
        va_list ap;
        va_start(ap, option);
        bus().counters.log_level = va_arg(ap, int);
        va_end(ap);
    }
    return 0;
}

FAKEUSB_API ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
    Bus& b = bus();
    if (int e = failure_of(FAKEUSB_GET_DEVICE_LIST); e != 0)
        return e;
    // One entry more than there are devices, for the null that ends the list and stops the loop in
    // libusb_free_device_list. Two devices give three entries, a result of 2 and two more
    // device_refs.
    auto* array = new libusb_device*[b.devices.size() + 1];
    for (size_t i = 0; i < b.devices.size(); ++i)
        array[i] = b.devices[i].get();
    array[b.devices.size()] = nullptr;
    *list = array;
    ++b.counters.lists_taken;
    b.counters.device_refs += static_cast<int>(b.devices.size());
    return static_cast<ssize_t>(b.devices.size());
}

FAKEUSB_API void libusb_free_device_list(libusb_device** list, int unref_devices) {
    if (list == nullptr)
        return;
    Bus& b = bus();
    // Must run before the array is deleted. References are merely counted: reaching 0 does not
    // destroy a device.
    if (unref_devices != 0)
        for (libusb_device** d = list; *d != nullptr; ++d)
            --b.counters.device_refs;
    delete[] list;
    ++b.counters.lists_freed;
}

FAKEUSB_API int libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
    if (dev->descriptor_error != 0)
        return dev->descriptor_error;
    // Fields not set below read as 0, so a caller can rely on little more than the ids and the
    // single configuration.
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->idVendor = dev->vendor;
    desc->idProduct = dev->product;
    desc->bNumConfigurations = 1;
    return 0;
}

FAKEUSB_API int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    // The failure belongs to the device, not to an operation, so one device can refuse while
    // another opens. *handle is left unwritten then.
    if (dev->open_error != 0)
        return dev->open_error;
    *handle = new libusb_device_handle{dev};
    Bus& b = bus();
    ++b.counters.opens;
    ++b.counters.open_handles;
    return 0;
}

FAKEUSB_API void libusb_close(libusb_device_handle* handle) {
    if (handle == nullptr)
        return;
    delete handle;
    --bus().counters.open_handles;
}

FAKEUSB_API int libusb_get_configuration(libusb_device_handle*, int* config) {
    if (int e = failure_of(FAKEUSB_GET_CONFIGURATION); e != 0)
        return e;
    *config = bus().active_configuration;
    return 0;
}

FAKEUSB_API int libusb_set_configuration(libusb_device_handle*, int configuration) {
    Bus& b = bus();
    ++b.counters.set_configuration_calls;
    if (int e = failure_of(FAKEUSB_SET_CONFIGURATION); e != 0)
        return e;
    // Still answers success when ignoring, so the caller notices only by reading the configuration
    // back.
    if (!b.ignore_set_configuration)
        b.active_configuration = configuration;
    return 0;
}

FAKEUSB_API int libusb_claim_interface(libusb_device_handle*, int interface_number) {
    if (int e = failure_of(FAKEUSB_CLAIM_INTERFACE); e != 0)
        return e;
    Bus& b = bus();
    ++b.counters.claims;
    b.counters.claimed_interface = interface_number;
    return 0;
}

// Counted and noted even when the forced failure is returned, unlike a claim, which counts only on
// success.
FAKEUSB_API int libusb_release_interface(libusb_device_handle*, int interface_number) {
    Bus& b = bus();
    ++b.counters.releases;
    b.counters.released_interface = interface_number;
    return failure_of(FAKEUSB_RELEASE_INTERFACE);
}

FAKEUSB_API int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout) {
    if (handle == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    int ignored = 0;
    // Gives the transfer functions a valid count to write even if the caller passed null; zeroing
    // it first makes failures report 0 bytes.
    int* count = transferred != nullptr ? transferred : &ignored;
    *count = 0;
    Bus& b = bus();
    // The top bit of the address gives the direction: 0x81 is IN, 0x02 is OUT. The time-out is
    // noted before the transfer, so it can be checked for failed ones too.
    if ((endpoint & LIBUSB_ENDPOINT_IN) != 0) {
        b.last_in_timeout = timeout;
        b.last_in_length = length;
        return in_transfer(endpoint, data, length, count);
    }
    b.last_out_timeout = timeout;
    return out_transfer(endpoint, data, length, count);
}

// ---- control ----

FAKEUSB_API void fakeusb_reset(void) {
    Bus& b = bus();
    // Destroys the devices, so lists and handles should be given back before the reset;
    // open_handles restarts at 0 as well.
    b.devices.clear();
    b.failures.fill(0);
    b.active_configuration = 0;
    b.ignore_set_configuration = false;
    for (auto& q : b.in_queues)
        q.clear();
    b.streaming.fill(0);
    b.out_records.clear();
    b.out_failure = OutFailure{};
    b.hook = nullptr;
    b.hook_context = nullptr;
    b.last_in_timeout = 0;
    b.last_in_length = 0;
    b.last_out_timeout = 0;
    b.in_requests = 0;
    // Contexts a test left open stay counted so that leaks show up in the counters.
    int live = b.counters.live_contexts;
    b.reset_counters();
    b.counters.live_contexts = live;
}

// Devices are only appended until the reset, so the returned index stays valid for
// fakeusb_fail_descriptor.
FAKEUSB_API int fakeusb_add_device(uint16_t vendor, uint16_t product, int open_error) {
    Bus& b = bus();
    auto d = std::make_unique<libusb_device>();
    d->vendor = vendor;
    d->product = product;
    d->open_error = open_error;
    b.devices.push_back(std::move(d));
    return static_cast<int>(b.devices.size() - 1);
}

FAKEUSB_API void fakeusb_fail_descriptor(int index, int error) {
    // An index outside the list throws std::out_of_range; so does a negative one, which becomes a
    // huge size_t.
    bus().devices.at(static_cast<size_t>(index))->descriptor_error = error;
}

FAKEUSB_API void fakeusb_fail(fakeusb_op op, int error) { bus().failures.at(op) = error; }

FAKEUSB_API void fakeusb_set_active_configuration(int config) { bus().active_configuration = config; }
FAKEUSB_API int fakeusb_active_configuration(void) { return bus().active_configuration; }
FAKEUSB_API void fakeusb_ignore_set_configuration(int ignore) { bus().ignore_set_configuration = ignore != 0; }

FAKEUSB_API void fakeusb_queue_in(unsigned char endpoint, const unsigned char* data, size_t length) {
    std::vector<unsigned char> bytes;
    // data may be null for length 0. Such an empty packet arrives as a successful transfer of 0
    // bytes, not as a time-out.
    if (length > 0)
        bytes.assign(data, data + length);
    bus().in_queues[endpoint].push_back({std::move(bytes), 0});
}

FAKEUSB_API void fakeusb_queue_in_error(unsigned char endpoint, int error) {
    bus().in_queues[endpoint].push_back({{}, error});
}

FAKEUSB_API size_t fakeusb_pending_in(unsigned char endpoint) { return bus().in_queues[endpoint].size(); }

// Queued packets are kept while the stream runs and are delivered again after it is set to 0.
FAKEUSB_API void fakeusb_stream_in(unsigned char endpoint, size_t length) { bus().streaming[endpoint] = length; }

FAKEUSB_API void fakeusb_fail_out(int skip, int error, int transferred) {
    // Replaces a failure still waiting, so one at most is armed.
    bus().out_failure = OutFailure{true, skip, error, transferred};
}

FAKEUSB_API void fakeusb_set_out_hook(fakeusb_out_hook hook, void* context) {
    bus().hook = hook;
    bus().hook_context = context;
}

FAKEUSB_API size_t fakeusb_out_count(void) { return bus().out_records.size(); }

// Returns the full length whatever was copied: a 5-byte packet with cap 3 copies 3 and returns 5.
// With a null buffer it just tells the length. As an empty packet also gives 0, use
// fakeusb_out_count to find the end.
FAKEUSB_API size_t fakeusb_out_packet(size_t i, unsigned char* endpoint, unsigned char* buffer, size_t cap) {
    const auto& records = bus().out_records;
    if (i >= records.size())
        return 0;
    if (endpoint != nullptr)
        *endpoint = records[i].endpoint;
    const size_t n = std::min(cap, records[i].data.size());
    if (buffer != nullptr && n > 0)
        std::memcpy(buffer, records[i].data.data(), n);
    return records[i].data.size();
}

FAKEUSB_API unsigned int fakeusb_last_in_timeout(void) { return bus().last_in_timeout; }
FAKEUSB_API int fakeusb_last_in_length(void) { return bus().last_in_length; }
FAKEUSB_API unsigned int fakeusb_last_out_timeout(void) { return bus().last_out_timeout; }
// Includes IN transfers that timed out or failed, so a test can count how often the caller polled.
FAKEUSB_API unsigned int fakeusb_in_requests(void) { return bus().in_requests; }

FAKEUSB_API void fakeusb_get_counters(fakeusb_counters* counters) { *counters = bus().counters; }

} // extern "C"
