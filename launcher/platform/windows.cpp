// The platform layer on Windows: the shell opens the browser, a message box shows
// start-up failures, BCryptGenRandom supplies randomness. The two user-interface
// functions are resolved on first use from the system libraries.

// Before windows.h, which would bring the older socket header otherwise.
#include <winsock2.h>

#include "platform/platform.hpp"
#include "platform/windows.hpp"

#include <bcrypt.h>

#include <cstdio>

namespace lumora::platform {

namespace {

constexpr int showNormal = 1;          // SW_SHOWNORMAL
constexpr UINT errorBox = 0x00180010;  // MB_OK | MB_ICONERROR | MB_RIGHT | MB_RTLREADING

using shellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
using messageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

}  // namespace

void prepare()
{
    // Libraries that system DLLs load later come from the system folder too.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

bool claimAddress(std::uintptr_t handle)
{
    // SO_REUSEADDR would let a second listener take over the port, and without
    // SO_EXCLUSIVEADDRUSE any other program that sets it could still bind over this one
    // and receive the page's requests, session token and all.
    BOOL on = TRUE;
    return setsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

void keepFromChildren(std::uintptr_t handle)
{
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

std::tm localTime(std::time_t when)
{
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

// Lumora.exe is a windowed program, without a terminal to tell.
void announce(std::string_view) {}

error launch(std::string_view address)
{
    static const auto shellExecute = resolve<shellExecuteFn>(L"shell32.dll", "ShellExecuteW");
    if (!shellExecute)
        return std::string(browserFailed);
    auto verb = wide("open");
    auto file = wide(address);
    HINSTANCE result = shellExecute(nullptr, pointer(verb), pointer(file), nullptr, nullptr, showNormal);
    if (reinterpret_cast<INT_PTR>(result) > 32)
        return std::nullopt;
    return std::string(browserFailed);
}

void showError(std::string_view text)
{
    // Also on the error stream, for whoever started the launcher from a console.
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    static const auto messageBox = resolve<messageBoxFn>(L"user32.dll", "MessageBoxW");
    if (!messageBox)
        return;
    auto title = wide(caption);
    auto body = wide(text);
    messageBox(nullptr, pointer(body), pointer(title), errorBox);
}

bool random(std::span<unsigned char> out)
{
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

void release(std::string_view data)
{
    // Unlocking pages that are not locked takes them out of the working set.
    VirtualUnlock(const_cast<char*>(data.data()), data.size());
}

std::size_t raiseDescriptorLimit()
{
    return 0;  // sockets are handles, which no per-process limit of this kind counts
}

}  // namespace lumora::platform
