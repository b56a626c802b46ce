// libevdev calls both sides of the double need (a uinput device is described on a struct
// libevdev as a read one is made from a descriptor).
#include <libevdev/libevdev.h>

#include "testing/fakeevdev/fake_device_record.h"

extern "C" {

__attribute__((visibility("default"))) void libevdev_free(struct libevdev* dev) { delete dev; }

} // extern "C"
