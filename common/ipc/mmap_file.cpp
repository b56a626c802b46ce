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

// Maps size bytes of the open file and fills the record; with resize the file is first given
// exactly that length (one of the right length stays untouched, contents included). On failure
// the descriptor is closed and the record keeps a null mapping.
bool map_descriptor(int fd, size_t size, char* owned_name, mmap_s* m, bool resize = true) {
    struct stat st {};
    if (resize && (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != size)) {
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
    // The mode is given to the file itself: the process's umask belongs to the application.
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
    } else if (errno == EEXIST) {
        fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    }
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
    char* name = ovx_int_my_strdup(exclusive_pattern);
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        ovx_int_my_perror("mkstemp");
        free(name);
        return false;
    }
    // mkostemp asks for 0600 but the application's umask may take bits away; set it outright.
    fchmod(fd, 0600);
    if (!map_descriptor(fd, size, name, m)) {
        unlink(name);
        free(name);
        return false;
    }
    return true;
}

bool ovx_int_mmap_existing_file(const char* path, size_t size, mmap_s* m) {
    if (path == nullptr || m == nullptr)
        return false;
    m->data = nullptr;
    // Never O_CREAT: a file removed meanwhile must fail here, not become a private new one.
    int fd = open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ovx_int_my_perror("open: ");
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        static_cast<size_t>(st.st_size) < size) {
        ovx_int_log_message("'%s' is not a shared file of ours of at least %zu bytes!\n", path, size);
        close(fd);
        return false;
    }
    char* name = ovx_int_my_strdup(path);
    if (!map_descriptor(fd, size, name, m, false)) {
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
    int fd = mkostemp(name_pattern, O_CLOEXEC);
    if (fd >= 0)
        fchmod(fd, 0600);
    return fd;
}

void ovx_int_close_tmp_file(const char* path, int fd) {
    if (fd >= 0)
        close(fd);
    if (path != nullptr)
        unlink(path);
}

} // extern "C"
