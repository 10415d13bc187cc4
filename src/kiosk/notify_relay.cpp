// notify-relay COMMAND [ARG...]: runs COMMAND and passes its readiness and watchdog messages
// on to systemd as the unit's main process.
//
// A unit with PAMName= and pam_systemd gets a logind session, and logind moves the session's
// processes into a scope of their own. systemd then hears only the main process of the unit,
// whatever NotifyAccess= says: the board, a child of cage, cannot tell it anything itself.
// This relay is the main process, gives COMMAND a socket of its own as NOTIFY_SOCKET, and
// forwards what systemd needs. On the watchdog's SIGABRT it kills its whole process group,
// which systemd cannot reach in the scope: a board that hangs must not linger beside the next.

#include <systemd/sd-daemon.h>

#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::array kForwarded{std::string_view("READY=1"), std::string_view("WATCHDOG=1"),
                                std::string_view("STOPPING=1")};

// The lines of `message` that systemd may hear from the command: no MAINPID=, no file
// descriptors, nothing that would let the command speak for another process.
std::string forwardedLines(std::string_view message)
{
    std::string kept;
    while (!message.empty()) {
        const auto end = message.find('\n');
        const std::string_view line = message.substr(0, end);
        message = end == std::string_view::npos ? std::string_view{} : message.substr(end + 1);
        bool allowed = line.starts_with("STATUS=");
        for (const auto known : kForwarded)
            allowed = allowed || line == known;
        if (allowed)
            kept.append(line).push_back('\n');
    }
    return kept;
}

int fail(const char* what)
{
    std::fprintf(stderr, "notify-relay: %s: %s\n", what, std::strerror(errno));
    return 1;
}

// The command's status as the relay's own, so that systemd sees how it ended.
[[noreturn]] void endAs(int status)
{
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        raise(WTERMSIG(status));
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: notify-relay COMMAND [ARG...]\n", stderr);
        return 2;
    }
    if (!std::getenv("NOTIFY_SOCKET")) {
        execvp(argv[1], argv + 1);
        return fail(argv[1]);
    }
    // The runtime folder belongs to the unit's user alone, so only its processes can send here.
    const char* folder = std::getenv("RUNTIME_DIRECTORY");
    if (!folder) {
        std::fputs("notify-relay: RUNTIME_DIRECTORY is not set\n", stderr);
        return 1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = std::string(folder) + "/notify";
    if (path.size() >= sizeof address.sun_path) {
        std::fputs("notify-relay: RUNTIME_DIRECTORY is too long for a socket\n", stderr);
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    unlink(path.c_str());
    const int socketFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socketFd < 0 || bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(path.c_str());

    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGABRT})
        sigaddset(&handled, signal);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled, &before);
    const int signalFd = signalfd(-1, &handled, SFD_CLOEXEC);
    if (signalFd < 0)
        return fail("signalfd");

    const pid_t child = fork();
    if (child < 0)
        return fail("fork");
    if (child == 0) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        setenv("NOTIFY_SOCKET", path.c_str(), 1);
        execvp(argv[1], argv + 1);
        _exit(fail(argv[1]) == 0 ? 0 : 127);
    }

    std::array<pollfd, 2> watched{{{signalFd, POLLIN, 0}, {socketFd, POLLIN, 0}}};
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return fail("poll");
        if (watched[1].revents & POLLIN) {
            std::array<char, 4096> message{};
            const ssize_t size = recv(socketFd, message.data(), message.size(), 0);
            if (size > 0) {
                const std::string lines = forwardedLines({message.data(), static_cast<std::size_t>(size)});
                if (!lines.empty())
                    sd_notify(0, lines.c_str());
            }
        }
        if (!(watched[0].revents & POLLIN))
            continue;
        signalfd_siginfo info{};
        if (read(signalFd, &info, sizeof info) != sizeof info)
            continue;
        if (info.ssi_signo == SIGABRT) {
            std::fputs("notify-relay: the watchdog fired; killing the session and all in it\n", stderr);
            kill(0, SIGKILL);
        }
        if (info.ssi_signo != SIGCHLD) {
            kill(child, static_cast<int>(info.ssi_signo));
            continue;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            unlink(path.c_str());
            endAs(status);
        }
    }
}
