// The platform layer on Windows: the shell opens the browser, a message box shows
// start-up failures, BCryptGenRandom supplies randomness. The two user-interface
// functions are resolved on first use from the system libraries.
#include "platform/platform.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <optional>
#include <string>

namespace lumora::platform {

namespace {

constexpr int showNormal = 1;                 // SW_SHOWNORMAL
constexpr UINT errorBox = 0x00180010;         // MB_OK | MB_ICONERROR | MB_RIGHT | MB_RTLREADING

using shellExecuteFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
using messageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

// UTF-16 with a terminating zero; none for text that holds a zero character or is not UTF-8.
std::optional<std::wstring> wide(std::string_view text)
{
    if (text.find('\0') != text.npos)
        return std::nullopt;
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                   static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), size);
    return out;
}

const wchar_t* pointer(const std::optional<std::wstring>& text)
{
    return text ? text->c_str() : nullptr;
}

// A function of a system library, loaded from the system folder only.
template <class Fn>
Fn resolve(const wchar_t* library, const char* name)
{
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                  : nullptr;
}

}  // namespace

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
