// Notices when the client process that started the server is gone.
#pragma once

#include <sys/types.h>

namespace ovx_server {

class ClientWatch {
  public:
    explicit ClientWatch(pid_t client);
    ~ClientWatch();
    ClientWatch(const ClientWatch&) = delete;
    ClientWatch& operator=(const ClientWatch&) = delete;

    // A descriptor that becomes readable when the client ends, or -1 when the kernel offers
    // none; gone() works either way and is cheap enough to ask on every loop.
    int fd() const { return pidfd_; }
    bool gone() const;

  private:
    pid_t client_;
    bool parent_is_client_;
    int pidfd_ = -1;
};

} // namespace ovx_server
