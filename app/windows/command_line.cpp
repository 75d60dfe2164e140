// SPDX-License-Identifier: MIT
// The Windows program's command line, through the system's own splitting (command_line.h).
#include "app/windows/command_line.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

// Starts at index 1 to skip the program's own name. When the system cannot split the line, the
// list is empty. The array the system allocated is released with LocalFree once it has been
// copied.
std::vector<std::wstring> CommandLineArguments() {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (argv == nullptr) return arguments;
    for (int i = 1; i < count; ++i) arguments.emplace_back(argv[i]);
    LocalFree(argv);
    return arguments;
}

std::string NarrowText(const std::wstring& text) {
    // The first call has no buffer and gives the UTF-8 length in bytes, or 0 on failure, which
    // leaves an empty string. The second call fills exactly that many bytes, with no terminator,
    // since the input length is given.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(size_t(length > 0 ? length : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

std::wstring WideText(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::string SystemMessage(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    // FormatMessageA returns 0 on failure. Trailing line ends, spaces and periods are trimmed, so
    // a text ending in a period and a line end loses all of them. An empty result becomes "error
    // N".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) message = "error " + std::to_string(code);
    return message;
}
