// The platform layer on POSIX systems: xdg-open for the browser, standard error (and
// zenity, in a graphical session) for start-up failures, getrandom() for randomness.
#include "platform/platform.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace lumora::platform {

namespace {

using namespace std::chrono_literals;

// A browser run by xdg-open in the foreground keeps it from exiting; past this time
// the start counts as done, so that serving is not held up behind it.
constexpr auto launchPatience = 3s;

// Starts `argv` (found on the PATH) with the launcher's environment; 0 when it could not start.
// The child gets the standard streams only: connections are accepted while the browser
// starts, and one that a browser inherited would stay open after the launcher closed it.
pid_t spawn(std::vector<std::string> argv)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    pid_t pid = 0;
    bool started = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                   posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : 0;
}

// The child's exit status, or -1 when it did not end within `patience`.
int await(pid_t pid, std::chrono::milliseconds patience)
{
    auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (done < 0 && errno != EINTR)
            return 128;
        if (std::chrono::steady_clock::now() >= until) {
            // Reaped whenever it ends.
            std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
}

bool graphical()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

void prepare()
{
    // A write to a connection or a diagnostic stream that went away must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool claimAddress(std::uintptr_t handle)
{
    // Linux never lets two listeners share a port, whatever SO_REUSEADDR says.
    int on = 1;
    return setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

void keepFromChildren(std::uintptr_t handle)
{
    auto fd = static_cast<int>(handle);
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0)
        fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::tm localTime(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    return local;
}

void announce(std::string_view address)
{
    std::printf("Lumora is serving %.*s\n", static_cast<int>(address.size()), address.data());
    std::fflush(stdout);
}

error launch(std::string_view address)
{
    pid_t pid = spawn({"xdg-open", std::string(address)});
    int status = pid ? await(pid, launchPatience) : 128;
    if (status == 0 || status == -1)
        return std::nullopt;
    // Where xdg-open finds no browser, $BROWSER decides; "true" starts none, and the
    // launcher then serves for a browser opened by hand.
    return std::string(browserFailed) + "\nNo browser could be opened. Start Lumora again with BROWSER set to a " +
           "browser command (BROWSER=firefox), or with BROWSER=true and then open " + std::string(address) +
           " in a browser by hand.";
}

void showError(std::string_view text)
{
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (!graphical())
        return;
    pid_t pid = spawn({"zenity", "--error", "--no-markup", "--title", std::string(caption),
                       "--text", std::string(text)});
    if (pid)
        waitpid(pid, nullptr, 0);
}

bool random(std::span<unsigned char> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

void release(std::string_view data)
{
    // Only whole pages inside the range, so nothing beside it is affected.
    auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto begin = (reinterpret_cast<std::uintptr_t>(data.data()) + pageSize - 1) & ~(pageSize - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data.data()) + data.size()) & ~(pageSize - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

std::size_t raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // Desktops often start programs with a soft limit of 1,024 under a far higher hard one.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace lumora::platform
