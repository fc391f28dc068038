#pragma once
// Helpers of the Windows platform files: text at the boundary of the system's UTF-16
// calls, and functions of system libraries loaded on first use.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace lumora::platform {

// UTF-16 for a system call; none for text that holds a zero character or is not UTF-8.
inline std::optional<std::wstring> wide(std::string_view text)
{
    if (text.find('\0') != text.npos)
        return std::nullopt;
    if (text.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// UTF-8 of what a system call returned; unpaired surrogates become U+FFFD.
inline std::string narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    if (size <= 0)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

inline const wchar_t* pointer(const std::optional<std::wstring>& text)
{
    return text ? text->c_str() : nullptr;
}

// A function of a system library, loaded from the system folder only, so that a DLL
// of the same name beside the executable is never taken instead.
template <class Fn>
Fn resolve(const wchar_t* library, const char* name)
{
    HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace lumora::platform
