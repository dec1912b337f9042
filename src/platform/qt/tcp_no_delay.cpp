#include "platform/qt/tcp_no_delay.h"

#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>

namespace {

std::atomic<bool> enabled{false};

using connect_fn = int (*)(int, const struct sockaddr*, socklen_t);

// The C library's connect(), or whatever a preloaded library put before it.
connect_fn next_connect() {
    static const connect_fn next = reinterpret_cast<connect_fn>(dlsym(RTLD_NEXT, "connect"));
    return next;
}

bool is_tcp(int fd, const struct sockaddr* address) {
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) return false;
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

}  // namespace

namespace qv {

void enable_tcp_no_delay() { enabled.store(true); }

}  // namespace qv

// Defined in the program, so the dynamic linker binds every library's
// connect() here before the C library's.
extern "C" int connect(int fd, const struct sockaddr* address, socklen_t length) {
    const connect_fn next = next_connect();
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    if (enabled.load(std::memory_order_relaxed) && is_tcp(fd, address)) {
        const int saved = errno;
        const int on = 1;
        // A socket that refuses the option still connects, only slower.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        errno = saved;
    }
    return next(fd, address, length);
}
