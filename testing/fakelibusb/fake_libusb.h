/* Control side of the libusb-1.0 test double.
 *
 * The double exports the libusb-1.0 functions that the USB transport calls, with the signatures
 * of <libusb-1.0/libusb.h>, and emulates a bus behind them: devices with chosen vendor and product
 * ids, devices that cannot be opened, the active configuration, interface claims, and bulk
 * endpoints. IN endpoints deliver packets from per-endpoint queues and time out (without
 * sleeping) when their queue is empty; OUT packets are recorded and handed to an optional hook
 * that plays the camera and may queue replies.
 *
 * A test links the double ahead of the real libusb-1.0, so the dynamic linker binds the
 * transport's libusb calls to it. The double serves one thread; it is never installed. */
#ifndef OVIX_TESTING_FAKELIBUSB_FAKE_LIBUSB_H
#define OVIX_TESTING_FAKELIBUSB_FAKE_LIBUSB_H

#include <stddef.h>
#include <stdint.h>

#define FAKEUSB_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Calls whose failure a test can force with fakeusb_fail(). */
typedef enum {
    FAKEUSB_INIT = 0,
    FAKEUSB_GET_DEVICE_LIST,
    FAKEUSB_GET_CONFIGURATION,
    FAKEUSB_SET_CONFIGURATION,
    FAKEUSB_CLAIM_INTERFACE,
    FAKEUSB_RELEASE_INTERFACE,
    FAKEUSB_OP_COUNT
} fakeusb_op;

typedef struct {
    int inits;              /* successful libusb_init calls */
    int exits;              /* libusb_exit calls */
    int live_contexts;      /* inits minus exits */
    int lists_taken;        /* device lists handed out */
    int lists_freed;
    int device_refs;        /* references the caller still holds on listed devices */
    int opens;              /* successful libusb_open calls */
    int open_handles;       /* opens minus closes */
    int set_configuration_calls;
    int claims;             /* successful claims */
    int releases;
    int claimed_interface;  /* interface of the last successful claim, -1 before */
    int released_interface; /* interface of the last release, -1 before */
    int log_level;          /* last level set through libusb_set_option or libusb_set_debug, -1 before */
} fakeusb_counters;

/* Called for every OUT bulk transfer that the double accepts, after it was recorded. */
typedef void (*fakeusb_out_hook)(unsigned char endpoint, const unsigned char* data, size_t length,
                                 void* context);

/* Forgets every device, queue, failure, hook, record and counter. */
FAKEUSB_API void fakeusb_reset(void);

/* Plugs in a device; open_error is 0 for a device that opens, or the libusb error that
 * libusb_open answers (LIBUSB_ERROR_ACCESS for missing permissions). Returns its list index. */
FAKEUSB_API int fakeusb_add_device(uint16_t vendor, uint16_t product, int open_error);
/* Makes libusb_get_device_descriptor fail with error for the device at index. */
FAKEUSB_API void fakeusb_fail_descriptor(int index, int error);
/* Every later call of op fails with error (0 lifts the failure). A failing device list answers
 * error as its count. */
FAKEUSB_API void fakeusb_fail(fakeusb_op op, int error);

/* The configuration that libusb_get_configuration reports (set_configuration changes it). */
FAKEUSB_API void fakeusb_set_active_configuration(int config);
FAKEUSB_API int fakeusb_active_configuration(void);
/* Ignore set_configuration: the device stays in its configuration (a broken device). */
FAKEUSB_API void fakeusb_ignore_set_configuration(int ignore);

/* Queues one packet, or one failed transfer, for an IN endpoint (given with its 0x80 bit). */
FAKEUSB_API void fakeusb_queue_in(unsigned char endpoint, const unsigned char* data, size_t length);
FAKEUSB_API void fakeusb_queue_in_error(unsigned char endpoint, int error);
FAKEUSB_API size_t fakeusb_pending_in(unsigned char endpoint);
/* Every later IN transfer answers this many bytes of 0xAA without end (0 switches it off):
 * a camera that never stops streaming. */
FAKEUSB_API void fakeusb_stream_in(unsigned char endpoint, size_t length);

/* The OUT transfer after `skip` more accepted ones fails with error after `transferred` bytes. */
FAKEUSB_API void fakeusb_fail_out(int skip, int error, int transferred);
FAKEUSB_API void fakeusb_set_out_hook(fakeusb_out_hook hook, void* context);

/* Recorded OUT packets in order. fakeusb_out_packet copies at most cap bytes of packet i and
 * answers its full length (0 for an index past the end). */
FAKEUSB_API size_t fakeusb_out_count(void);
FAKEUSB_API size_t fakeusb_out_packet(size_t i, unsigned char* endpoint, unsigned char* buffer,
                                      size_t cap);

/* Time-out (ms) and buffer length of the last IN and OUT transfers, and the number of IN
 * transfers asked for. */
FAKEUSB_API unsigned int fakeusb_last_in_timeout(void);
FAKEUSB_API int fakeusb_last_in_length(void);
FAKEUSB_API unsigned int fakeusb_last_out_timeout(void);
FAKEUSB_API unsigned int fakeusb_in_requests(void);

FAKEUSB_API void fakeusb_get_counters(fakeusb_counters* counters);

#ifdef __cplusplus
}
#endif

#endif
