// compositor-answers SOCKET SECONDS: exit 0 once the Wayland compositor on SOCKET answers a
// wl_display.sync, 1 when it does not within SECONDS, 2 when nothing listens on SOCKET.
//
// A compositor that is stopped or stuck keeps its last frame on the screen while its clients
// run on, so their own pings prove nothing about the screen. Its listening socket still takes
// connections then; only an answer shows that it runs. The few bytes are written by hand, as
// the protocol's wire format has them, so this needs no Wayland library.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t displayObject = 1;
constexpr std::uint32_t callbackObject = 2;
constexpr std::uint32_t syncOpcode = 0;

}  // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long seconds = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
    if (argc != 3 || *end != '\0' || seconds < 1 || seconds > 600) {
        std::fputs("usage: compositor-answers SOCKET SECONDS\n", stderr);
        return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) {
        std::fprintf(stderr, "compositor-answers: %s: too long for a socket\n", argv[1]);
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog is a compositor that takes no connections: no answer.
        const bool stuck = errno == EAGAIN;
        std::fprintf(stderr, "compositor-answers: %s: %s\n", argv[1], std::strerror(errno));
        return stuck ? 1 : 2;
    }
    // wl_display.sync(new wl_callback): object, size and opcode, the new object's id.
    const std::array<std::uint32_t, 3> sync{displayObject, (12u << 16) | syncOpcode, callbackObject};
    if (send(fd, sync.data(), sizeof sync, MSG_NOSIGNAL) != ssize_t(sizeof sync))
        return 1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string received;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&watched, 1, int(left.count())) == 0)
            return 1;
        std::array<char, 4096> chunk{};
        const ssize_t size = recv(fd, chunk.data(), chunk.size(), 0);
        if (size <= 0 && errno != EINTR && errno != EAGAIN)
            return 1;
        if (size > 0)
            received.append(chunk.data(), std::size_t(size));
        // Events before the callback's are skipped whole; the callback's done is the answer.
        while (received.size() >= 8) {
            std::uint32_t header[2];
            std::memcpy(header, received.data(), sizeof header);
            const std::size_t length = header[1] >> 16;
            if (length < 8)
                return 1;
            if (header[0] == callbackObject)
                return 0;
            if (received.size() < length)
                break;
            received.erase(0, length);
        }
    }
}
