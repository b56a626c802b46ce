// Files mapped shared by several processes, each mapping guarded by a lock on the file itself,
// and the unique temporary files they are made from.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/ipc/ipc_utils.h"
#include "common/utils/utils.h"

namespace {

constexpr const char* exclusive_pattern = "/tmp/ovx_mmapXXXXXX";

// Sizes the open file (leaving one of the right length untouched, contents included), maps it
// and fills the record. On failure the descriptor is closed and the record keeps a null mapping.
bool map_descriptor(int fd, size_t size, char* owned_name, mmap_s* m) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != size) {
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ovx_int_my_perror("ftruncate: ");
            close(fd);
            return false;
        }
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        ovx_int_my_perror("mmap: ");
        close(fd);
        return false;
    }
    auto* sem = static_cast<semaphore_p>(ovx_int_my_malloc(sizeof(semaphore_t)));
    sem->fd = fd;
    m->fname = owned_name;
    m->size = size;
    m->data = data;
    m->sem = sem;
    m->lock_sem = nullptr;
    return true;
}

// True when path still names the file behind fd. Another process may have removed our name and
// a new file may have taken it since; that file is not ours to remove.
bool names_same_file(const char* path, int fd) {
    struct stat by_fd {}, by_name {};
    if (fstat(fd, &by_fd) != 0 || stat(path, &by_name) != 0)
        return false;
    return by_fd.st_dev == by_name.st_dev && by_fd.st_ino == by_name.st_ino;
}

} // namespace

extern "C" {

bool ovx_int_mmap_file(const char* path, size_t size, mmap_s* m) {
    if (path == nullptr || m == nullptr)
        return false;
    m->data = nullptr;
    umask(022);
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        ovx_int_my_perror("open: ");
        return false;
    }
    char* name = ovx_int_my_strdup(path);
    if (!map_descriptor(fd, size, name, m)) {
        free(name);
        return false;
    }
    return true;
}

bool ovx_int_mmap_file_exclusive(size_t size, mmap_s* m) {
    if (m == nullptr)
        return false;
    m->data = nullptr;
    umask(022);
    char* name = ovx_int_my_strdup(exclusive_pattern);
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        ovx_int_my_perror("mkstemp");
        free(name);
        return false;
    }
    if (!map_descriptor(fd, size, name, m)) {
        unlink(name);
        free(name);
        return false;
    }
    return true;
}

bool ovx_int_unmap_file(mmap_s* m) {
    if (m == nullptr || m->data == nullptr)
        return true;
    bool ours = m->fname != nullptr && m->sem != nullptr && names_same_file(m->fname, m->sem->fd);
    ovx_int_closeSemaphore(m->sem);
    m->sem = nullptr;
    ovx_int_closeSemaphore(m->lock_sem);
    m->lock_sem = nullptr;
    bool unmapped = munmap(m->data, m->size) == 0;
    if (!unmapped)
        ovx_int_my_perror("munmap: ");
    m->data = nullptr;
    m->size = 0;
    if (ours)
        unlink(m->fname);
    free(m->fname);
    m->fname = nullptr;
    return unmapped;
}

int ovx_int_open_tmp_file(char* name_pattern) {
    if (name_pattern == nullptr)
        return -1;
    umask(022);
    return mkstemp(name_pattern);
}

void ovx_int_close_tmp_file(const char* path, int fd) {
    if (fd >= 0)
        close(fd);
    if (path != nullptr)
        unlink(path);
}

} // extern "C"
