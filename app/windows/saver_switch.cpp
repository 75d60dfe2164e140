// SPDX-License-Identifier: MIT
// The screensaver switches of the Windows command line (saver_switch.h), as a pure function
// over the arguments, so the Linux tests can call it with a table.
#include "app/windows/saver_switch.h"

namespace {

// The decimal handle in text, or 0 when text is empty, not all digits, or out of range.
uintptr_t ReadHandle(const std::wstring& text) {
    if (text.empty() || text.size() > 20) return 0;
    uint64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return 0;
        const uint64_t digit = uint64_t(c - L'0');
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    if (value > UINTPTR_MAX) return 0;
    return uintptr_t(value);
}

}  // namespace

SaverSwitch ReadSaverSwitch(const std::vector<std::wstring>& arguments, bool runAsScreensaver) {
    SaverSwitch result;
    if (arguments.empty()) {
        if (runAsScreensaver) result.mode = SaverMode::Settings;
        return result;
    }
    const std::wstring& first = arguments[0];
    if (first.size() < 2 || (first[0] != L'/' && first[0] != L'-')) return result;
    if (first.size() > 2 && first[2] != L':') return result;
    const std::wstring value = first.size() > 2 ? first.substr(3) : std::wstring();
    switch (first[1] | 0x20) {  // the letter in lower case
    case L's': result.mode = SaverMode::Run; break;
    case L'c':
        result.mode = SaverMode::Settings;
        result.window = ReadHandle(value);
        break;
    case L'p': {
        result.mode = SaverMode::Preview;
        const bool next = first.size() == 2 && arguments.size() > 1;
        const std::wstring& handle = next ? arguments[1] : value;
        result.window = ReadHandle(handle);
        if (result.window == 0) {
            result.error = handle.empty() ? L"/p needs the preview window's handle"
                                          : L"/p: '" + handle + L"' is not a window handle";
        }
        result.taken = next ? 2 : 1;
        return result;
    }
    default: return result;
    }
    result.taken = 1;
    return result;
}

bool IsScreensaverFileName(const std::wstring& fileName) {
    if (fileName.size() < 4) return false;
    std::wstring end = fileName.substr(fileName.size() - 4);
    for (wchar_t& c : end) {
        if (c >= L'A' && c <= L'Z') c = wchar_t(c | 0x20);
    }
    return end == L".scr";
}
