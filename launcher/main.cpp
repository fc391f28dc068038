// Lumora's launcher: serves the page on the loopback address and relays its store
// requests until it has been idle for a while.
#include "platform/platform.hpp"
#include "run.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

int start()
{
#ifndef _WIN32
    // A write to a connection or a diagnostic stream that went away must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    if (auto failed = lumora::run())
        lumora::platform::showError(*failed);
    return 0;
}

}  // namespace

#ifdef _WIN32
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return start();
}
#else
int main()
{
    return start();
}
#endif
