/* Symbol visibility of ovix's libraries.
 *
 * Everything is built with hidden visibility; a function that belongs to a library's interface
 * is marked OVX_API. The modules under common/ are compiled into libovx, where they are part of
 * the interface (driver libraries call them), and again into libovix, where they must stay
 * private so an application sees only the client API: that second build defines
 * OVX_HIDE_COMMON. */
#ifndef OVIX_COMMON_EXPORT_H
#define OVIX_COMMON_EXPORT_H

#define OVX_API __attribute__((visibility("default")))

#ifdef OVX_HIDE_COMMON
#define OVX_COMMON_API
#else
#define OVX_COMMON_API OVX_API
#endif

#ifdef __cplusplus
#define OVX_EXTERN_C_BEGIN extern "C" {
#define OVX_EXTERN_C_END }
#else
#define OVX_EXTERN_C_BEGIN
#define OVX_EXTERN_C_END
#endif

#endif
