/* Control of the cwiid test double: one emulated Wiimote that is found or not, reports status
 * and infrared sources through the message callback on the library's own thread, answers state
 * polls, and can be lost. The double exports the cwiid functions the relay and the direct driver
 * call, with the signatures of <cwiid.h>; tests link it instead of (or preload it ahead of) the
 * real libcwiid. */
#ifndef OVIX_TESTING_FAKECWIID_FAKE_CWIID_H
#define OVIX_TESTING_FAKECWIID_FAKE_CWIID_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    bool valid;
    uint16_t x; /* 0 to 1023 */
    uint16_t y; /* 0 to 767, growing upwards */
    int8_t size;
} fake_cwiid_source;

typedef struct {
    unsigned open_calls;
    unsigned close_calls;
    unsigned request_status_calls;
    unsigned get_state_calls;
    unsigned led_calls;
    unsigned rpt_mode_calls;
    unsigned callbacks_delivered; /* callback invocations */
} fake_cwiid_counters;

/* Closes a Wiimote left open, forgets everything: no Wiimote present, no delay. */
void fake_cwiid_reset(void);
/* Whether the next cwiid_open finds a Wiimote. */
void fake_cwiid_set_present(bool present);
/* cwiid_open blocks this long before it answers, as while searching. */
void fake_cwiid_set_open_delay_ms(unsigned ms);
/* The current infrared sources (four); with infrared reports on and a callback installed, an
 * infrared message is queued too. */
void fake_cwiid_set_ir(const fake_cwiid_source src[4]);
/* Queues a status message (when status reports are on and a callback is installed). */
void fake_cwiid_send_status(uint8_t battery);
/* Queues a message of a type the relay does not use (a button message). */
void fake_cwiid_send_other(void);
/* The connection drops: an error message is queued, status requests and state reads fail. */
void fake_cwiid_lose(void);
/* Waits until every queued message has been delivered; false after 5 s. */
bool fake_cwiid_flush(void);

bool fake_cwiid_is_open(void);
bool fake_cwiid_has_callback(void);
int fake_cwiid_open_flags(void);
/* True when the last cwiid_open asked for any Wiimote (the all-zero address). */
bool fake_cwiid_open_any(void);
uint8_t fake_cwiid_led(void);
uint8_t fake_cwiid_rpt_mode(void);
/* Copies up to max of the LED values set since the reset, oldest first; the number set. */
unsigned fake_cwiid_led_history(uint8_t* out, unsigned max);
fake_cwiid_counters fake_cwiid_get_counters(void);

#ifdef __cplusplus
}
#endif

#endif
