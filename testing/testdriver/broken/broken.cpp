// A driver library that lacks ovx_int_rl_wakeup, so the capture layer must refuse it.
#include "common/export.h"

extern "C" {
OVX_API int ovx_int_rl_run(void*, void*) { return 0; }
OVX_API int ovx_int_rl_shutdown(void) { return 0; }
OVX_API int ovx_int_rl_suspend(void) { return 0; }
}
