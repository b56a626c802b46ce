// The TrackIR USB transport on libusb-1.0: finds the camera, opens and prepares it, moves bulk
// packets, and releases everything again. One device per process, one calling thread.
#include "drivers/tir/usb/usb_ifc.h"

#include <libusb-1.0/libusb.h>

#include <array>
#include <climits>
#include <string>

#include "common/utils/utils.h"
#include "core/capture/cal.h"

namespace {

// Holds only the product half of the USB id; the vendor half is the same for every row and is
// compared in matches().
struct ProductRow {
    uint16_t product;
    dev_found model;
};

// Search order: with several cameras plugged in, the one highest here is used.
constexpr std::array<ProductRow, 7> product_table{{
    {0x0158, TIR5V2},
    {0x0157, TIR5},
    {0x0156, TIR4},
    {0x0155, TIR3},
    {0x0150, TIR2},
    {0x0106, SMARTNAV4},
    {0x0105, SMARTNAV3},
}};

// Upper bound on how long one send can hold the calling thread; a transfer that runs out of time
// comes back as an error and the send fails.
constexpr unsigned int send_timeout_ms = 500;
constexpr unsigned int default_receive_timeout_ms = 500;

// Non-null between a successful ovx_int_init_usb and ovx_int_finish_usb. The handle below is
// opened from this context, so it has to be closed before the context is ended.
libusb_context* usb_context = nullptr;
// The one open camera, or null. The prepare, send and receive operations check it through
// device_ready() first, so calling them too early fails with a log line instead of passing null to
// libusb.
libusb_device_handle* handle = nullptr;
// Set once the claim has succeeded, so that ovx_int_finish_usb releases an interface only if this
// process holds it.
bool interface_claimed = false;
// DBG_CHECK means the debug letter has not been looked up yet. The first ovx_int_init_usb replaces
// it with the answer, which is then kept even across ovx_int_finish_usb. Until then the
// comparisons with DBG_ON fail and no packet is dumped.
dbg_flag_type comm_dbg_flag = DBG_CHECK;

// Allocates, so it runs only when the u debug letter asked for it.
void ovx_int_log_packet(const char* direction, const unsigned char* data, size_t size) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    // Each byte takes three characters, high digit first: 0x1B becomes "1B" and a space. Reserving
    // that much up front avoids growing the string inside the loop.
    text.reserve(size * 3 + 1);
    for (size_t i = 0; i < size; ++i) {
        text += hex[data[i] >> 4];
        text += hex[data[i] & 0x0F];
        text += ' ';
    }
    ovx_int_log_message("***libusb_dump*** %s %s\n", direction, text.c_str());
}

// Leaves -1 in *config before asking, so a failed read does not leave the caller holding a stale
// number.
bool read_configuration(int* config) {
    ovx_int_log_message("Requesting TrackIR configuration.\n");
    *config = -1;
    if (libusb_get_configuration(handle, config) != 0) {
        ovx_int_log_message("Can't get device configuration!\n");
        return false;
    }
    ovx_int_log_message("TrackIR configuration received.\n");
    return true;
}

// A device whose descriptor cannot be read counts as no match, so one faulty device on the bus
// does not end the search for the camera.
bool matches(libusb_device* device, uint16_t product) {
    libusb_device_descriptor desc{};
    if (libusb_get_device_descriptor(device, &desc) != 0) {
        ovx_int_log_message("Error getting device descriptor!\n");
        return false;
    }
    return desc.idVendor == OVX_TIR_VENDOR_ID && desc.idProduct == product;
}

bool device_ready(const char* operation) {
    if (handle != nullptr)
        return true;
    ovx_int_log_message("Can't %s: no TrackIR is open!\n", operation);
    return false;
}

} // namespace

extern "C" {

// Repeatable: with a context already present it succeeds without a second libusb_init, so the
// single libusb_exit in ovx_int_finish_usb stays balanced. After a failure the context is null
// again and a later call starts afresh.
bool ovx_int_init_usb(void) {
    ovx_int_log_message("Initializing libusb.\n");
    if (comm_dbg_flag == DBG_CHECK)
        comm_dbg_flag = ovx_int_get_dbg_flag('u');
    if (usb_context != nullptr) {
        ovx_int_log_message("Libusb initialized successfully.\n");
        return true;
    }
    if (libusb_init(&usb_context) != 0) {
        usb_context = nullptr;
        ovx_int_log_message("Problem initializing libusb!\n");
        return false;
    }
    ovx_int_log_message("Libusb initialized successfully.\n");
    // libusb_set_debug is deprecated; this sets the same level.
    libusb_set_option(usb_context, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_NONE);
    ovx_int_log_message("Libusb debug level set.\n");
    return true;
}

dev_found ovx_int_find_tir(void) {
    if (usb_context == nullptr) {
        ovx_int_log_message("Can't search for a TrackIR: libusb is not initialized!\n");
        return NOT_TIR;
    }
    if (handle != nullptr) {  // a second search must not leak the first handle
        libusb_close(handle);
        handle = nullptr;
    }
    ovx_int_log_message("Requesting device list.\n");
    libusb_device** list = nullptr;
    // The count is signed because libusb reports an error as a negative value. In that case there
    // is no list to free, hence the early return below.
    ssize_t count = libusb_get_device_list(usb_context, &list);
    ovx_int_log_message("Device list received (%d devices).\n", static_cast<int>(count));
    if (count < 0) {
        ovx_int_log_message("Error enumerating devices!\n");
        return NOT_TIR;
    }

    libusb_device* found = nullptr;
    dev_found model = NOT_TIR;
    // Products are the outer loop and devices the inner one, so the table decides and not the bus
    // order. With a TIR4 at list[0] and a TIR5 at list[3], the 0x0157 row scans the whole list and
    // picks list[3] before 0x0156 is tried.
    for (const ProductRow& row : product_table) {
        for (ssize_t i = 0; i < count && found == nullptr; ++i) {
            if (matches(list[i], row.product)) {
                found = list[i];
                model = row.model;
                ovx_int_log_message("Device is a TrackIR (%04X:%04X).\n", OVX_TIR_VENDOR_ID, row.product);
            }
        }
        if (found != nullptr)
            break;
    }

    bool open_failed = false;
    if (found == nullptr) {
        ovx_int_log_message("Can't find any TrackIR!\n");
        ovx_int_cal_set_reason("no TrackIR or SmartNav is plugged in: the USB bus lists none "
                               "(`ovix devices` shows the cameras this machine offers)");
    } else {
        ovx_int_log_message("Opening handle to the device found.\n");
        // Has to happen while the list still holds its reference to the device. An open handle
        // keeps a reference of its own, so freeing the list afterwards does not invalidate it.
        if (libusb_open(found, &handle) != 0) {
            handle = nullptr;
            open_failed = true;
            ovx_int_log_message("Error opening device!\n");
            ovx_int_log_message("The TrackIR is present, but this user may not open it. Install the udev "
                                "rule 60-ovix-trackir.rules into /etc/udev/rules.d/ and replug the camera "
                                "(or run 'sudo udevadm control --reload-rules && sudo udevadm trigger').\n");
            ovx_int_cal_set_reason("a TrackIR is plugged in, but this user may not open it: the udev rule "
                                   "60-ovix-trackir.rules is not in effect (replug the camera; the log "
                                   "names the commands that load the rule)");
        } else {
            ovx_int_log_message("Handle opened successfully.\n");
        }
    }

    ovx_int_log_message("Freeing device list.\n");
    // The 1 also drops the list's reference on each device; `found` must not be used after this.
    libusb_free_device_list(list, 1);
    ovx_int_log_message("Device list freed.\n");

    // The model stays recoverable by subtracting NOT_PERMITTED: a TIR5 that could not be opened is
    // answered as 4 + 0x4000 = 0x4004.
    if (open_failed)
        return static_cast<dev_found>(model + NOT_PERMITTED);
    if (handle == nullptr)
        return NOT_TIR; // no TrackIR: said above
    return model;
}

// The configuration is chosen before the interface is claimed, because libusb refuses to change it
// while an interface is claimed. A false return can leave the handle open or the interface
// claimed; ovx_int_finish_usb undoes both.
bool ovx_int_prepare_device(unsigned int config, unsigned int interface) {
    if (!device_ready("prepare the device"))
        return false;
    const int wanted = static_cast<int>(config);
    int current = -1;
    if (!read_configuration(&current))
        return false;
    // Setting the configuration that is already active is not a no-op in libusb, it causes a light
    // device reset, so the call is skipped.
    if (current == wanted) {
        ovx_int_log_message("TrackIR already in requested configuration.\n");
    } else {
        ovx_int_log_message("Trying to set TrackIR configuration.\n");
        if (libusb_set_configuration(handle, wanted) != 0) {
            ovx_int_log_message("Can't set device configuration!\n");
            return false;
        }
        ovx_int_log_message("TrackIR configured.\n");
    }

    ovx_int_log_message("Trying to claim TrackIR interface.\n");
    if (libusb_claim_interface(handle, static_cast<int>(interface)) != 0) {
        ovx_int_log_message("Couldn't claim interface!\n");
        interface_claimed = false;
        return false;
    }
    ovx_int_log_message("TrackIR interface claimed.\n");
    interface_claimed = true;

    // Read again after the claim: until then nothing stops another program from changing the
    // configuration, so the first answer may be out of date.
    if (!read_configuration(&current))
        return false;
    if (current == wanted) {
        ovx_int_log_message("Device configuration is OK.\n");
        return true;
    }
    ovx_int_log_message("Device configuration is wrong!\n");
    return false;
}

bool ovx_int_send_data(int out_ep, unsigned char* data, size_t size) {
    if (!device_ready("send data"))
        return false;
    if (comm_dbg_flag == DBG_ON)
        ovx_int_log_packet("out", data, size);
    // libusb takes the length as an int. An oversized packet is refused, not cut, since a cut one
    // would be a different command.
    if (size > static_cast<size_t>(INT_MAX)) {
        ovx_int_log_message("Problem writing data to TIR@ep %d! packet of %zu bytes is too large\n", out_ep, size);
        return false;
    }
    int transferred = 0;
    int res = libusb_bulk_transfer(handle, static_cast<unsigned char>(out_ep & 0xFF), data,
                                   static_cast<int>(size), &transferred, send_timeout_ms);
    // A short write is not the packet the camera was meant to get.
    if (res != 0 || static_cast<size_t>(transferred) != size) {
        ovx_int_log_message("Problem writing data to TIR@ep %d! %d - %d transferred\n", out_ep, res, transferred);
        return false;
    }
    return true;
}

bool ovx_int_receive_data(int in_ep, unsigned char* data, size_t size, size_t* transferred, long timeout) {
    *transferred = 0;
    if (!device_ready("receive data"))
        return false;
    // libusb waits forever on 0; a camera that sends nothing must never block the caller.
    unsigned int timeout_ms = default_receive_timeout_ms;
    // Positive values are used as given, up to the unsigned limit: 50 waits 50 ms, while 0 and -5
    // keep the default of 500.
    if (timeout > 0)
        timeout_ms = timeout > static_cast<long>(UINT_MAX) ? UINT_MAX : static_cast<unsigned int>(timeout);
    // Unlike a send, a read may be shortened: the caller learns from *transferred how much
    // arrived.
    int length = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    int received = 0;
    int res = libusb_bulk_transfer(handle, static_cast<unsigned char>(in_ep & 0xFF), data, length,
                                   &received, timeout_ms);
    if (res == 0) {
        *transferred = static_cast<size_t>(received);
        if (comm_dbg_flag == DBG_ON)
            ovx_int_log_packet("in", data, *transferred);
        return true;
    }
    // Bytes that arrived before the time ran out are still passed on through *transferred, so
    // callers should go by that count and not by the return value alone.
    if (res == LIBUSB_ERROR_TIMEOUT) {
        *transferred = static_cast<size_t>(received);
        ovx_int_log_message("Data receive request timed out!\n");
        return true;
    }
    ovx_int_log_message("Problem reading data from TIR@ep %d! %d - %d transferred\n", in_ep, res, received);
    return false;
}

// Undoes the set-up in reverse: interface, handle, context. Each step looks at its own state
// first, so this also serves after a start that stopped halfway, and a second call finds nothing
// left to undo.
void ovx_int_finish_usb(unsigned int interface) {
    ovx_int_log_message("Closing TrackIR.\n");
    if (interface_claimed && handle != nullptr) {
        ovx_int_log_message("Releasing TrackIR interface.\n");
        libusb_release_interface(handle, static_cast<int>(interface));
        ovx_int_log_message("TrackIR interface released.\n");
    }
    interface_claimed = false;
    ovx_int_log_message("Closing TrackIR handle.\n");
    if (handle != nullptr) {
        libusb_close(handle);
        handle = nullptr;
    }
    ovx_int_log_message("Exiting libusb.\n");
    if (usb_context != nullptr) {
        libusb_exit(usb_context);
        usb_context = nullptr;
    }
    ovx_int_log_message("Libusb exited.\n");
}

} // extern "C"
