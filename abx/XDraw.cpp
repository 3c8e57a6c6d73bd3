// The kernel's random bytes, one per draw.
#include "abx/XDraw.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace zel::abx {

AbxSide SystemXDraw::drawX() {
    uint8_t byte = 0;
    for (;;) {
        const ssize_t got = getrandom(&byte, 1, 0);
        if (got == 1)
            break;
        // A signal may interrupt the wait for the pool at boot; try again.
        if (got < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    return (byte & 1) != 0 ? AbxSide::B : AbxSide::A;
}

}  // namespace zel::abx
