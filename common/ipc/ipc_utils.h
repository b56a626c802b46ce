/* Inter-process primitives: files mapped by several processes, named fifos, whole-file advisory
 * locks used as cross-process mutexes ("semaphores") and a single-instance check built on such a
 * lock. (The client library starts and follows its server itself, client/server_launch.cpp.)
 *
 * Locks belong to a process, not a thread: two threads of one process never exclude each other,
 * and closing any descriptor of a locked file in a process drops that process's lock. */
#ifndef OVIX_COMMON_IPC_IPC_UTILS_H
#define OVIX_COMMON_IPC_IPC_UTILS_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#include "common/export.h"

OVX_EXTERN_C_BEGIN

typedef struct {
    int fd; /* never read or written, so its file position stays 0 */
} semaphore_t;
typedef semaphore_t* semaphore_p;

typedef struct {
    char* fname;         /* owned */
    size_t size;         /* bytes mapped, the file's length */
    void* data;          /* null when nothing is mapped */
    semaphore_p sem;     /* lock on the mapped file itself; guards the contents */
    semaphore_p lock_sem; /* optional second lock owned by the record, closed with it */
} mmap_s;

OVX_COMMON_API bool ovx_int_make_fifo(const char* path);
OVX_COMMON_API int ovx_int_open_fifo_for_writing(const char* path, bool waitForOpen);
OVX_COMMON_API int ovx_int_open_fifo_exclusive(const char* path, semaphore_p* lock_sem);
OVX_COMMON_API int ovx_int_open_unique_fifo(char** name, int* num, const char* name_template, int max,
                                            semaphore_p* lock_sem);
OVX_COMMON_API int ovx_int_pipe_poll(int fd, int timeout_ms, bool* hangup);
OVX_COMMON_API ssize_t ovx_int_fifo_receive(int fd, void* buf, size_t size);
OVX_COMMON_API int ovx_int_fifo_send(int fd, const void* buf, size_t size);

OVX_COMMON_API bool ovx_int_mmap_file(const char* path, size_t size, mmap_s* m);
OVX_COMMON_API bool ovx_int_mmap_file_exclusive(size_t size, mmap_s* m);
/* Maps the first size bytes of a file that must exist already (a regular file of this user at
 * least that long); never creates, resizes or follows a symbolic link. */
OVX_COMMON_API bool ovx_int_mmap_existing_file(const char* path, size_t size, mmap_s* m);
OVX_COMMON_API bool ovx_int_unmap_file(mmap_s* m);
OVX_COMMON_API int ovx_int_open_tmp_file(char* name_pattern);
OVX_COMMON_API void ovx_int_close_tmp_file(const char* path, int fd);

OVX_COMMON_API semaphore_p ovx_int_createSemaphore(const char* path);
OVX_COMMON_API void ovx_int_closeSemaphore(semaphore_p sem);
OVX_COMMON_API bool ovx_int_lockSemaphore(semaphore_p sem);
OVX_COMMON_API bool ovx_int_tryLockSemaphore(semaphore_p sem);
/* Tries the lock, with short pauses between attempts, for at most limit_us microseconds (a
 * last attempt falls at the limit; 0 means one attempt). True when locked. Unlike the try-lock
 * it logs nothing, so it can be called on every frame of an application. */
OVX_COMMON_API bool ovx_int_boundedLockSemaphore(semaphore_p sem, long limit_us);
OVX_COMMON_API bool ovx_int_testLockSemaphore(semaphore_p sem);
OVX_COMMON_API bool ovx_int_unlockSemaphore(semaphore_p sem);

OVX_COMMON_API int ovx_int_server_running_already(const char* lockName, bool isAbsolute, semaphore_p* psem,
                                                  bool should_lock);


OVX_EXTERN_C_END

#endif
