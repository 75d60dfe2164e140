// SPDX-License-Identifier: MIT
// The screensaver's saved settings in the registry (saver_settings.h): a string for the
// picture, a DWORD for each setting (a negative speed in two's complement).
#include "app/windows/saver_settings.h"

#include <windows.h>

#include <cstdint>

namespace {

const wchar_t kKey[] = L"Software\\Brisvane";
const wchar_t kPictureValue[] = L"Picture";

}  // namespace

SavedSettings LoadSavedSettings() {
    SavedSettings saved;
    HKEY key = nullptr;
    // A missing or unreadable key gives the defaults: no picture and no parameter given.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return saved;
    }
    wchar_t picture[MAX_PATH * 4] = {};
    DWORD bytes = sizeof(picture) - sizeof(wchar_t);  // room for the terminator it may lack
    DWORD type = 0;
    // A string longer than the buffer fails the query, so the picture stays empty. Otherwise bytes
    // comes back as the bytes stored, including a terminator when the value has one, which the
    // loop below strips.
    if (RegQueryValueExW(key, kPictureValue, nullptr, &type, reinterpret_cast<BYTE*>(picture),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        saved.picture.assign(picture, bytes / sizeof(wchar_t));
        while (!saved.picture.empty() && saved.picture.back() == L'\0') saved.picture.pop_back();
    }
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        DWORD value = 0;
        // bytes is reset each time because every query overwrites it with the size it read.
        bytes = sizeof(value);
        if (RegQueryValueExW(key, kSavedParameterNames[i], nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
            type != REG_DWORD) {
            continue;
        }
        // The DWORD is read as signed, so a negative speed stored as 0xFFFFFFFE comes back as -2.
        // A value outside the parameter's shown range stays not given.
        const int32_t shown = int32_t(value);
        if (shown < LowestShownValue(i) || shown > HighestShownValue(i)) continue;
        saved.options.given[i] = true;
        saved.options.shown[i] = shown;
    }
    RegCloseKey(key);
    return saved;
}

long SaveSettings(const SavedSettings& settings) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr);
    if (result != ERROR_SUCCESS) return result;
    if (settings.picture.empty()) {
        RegDeleteValueW(key, kPictureValue);
    } else {
        // The size counts the terminator: a five-character name is stored as 12 bytes.
        result = RegSetValueExW(key, kPictureValue, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(settings.picture.c_str()),
                                DWORD((settings.picture.size() + 1) * sizeof(wchar_t)));
    }
    // The loop stops at the first failed write, and a failed picture write skips every parameter.
    // Failed deletions are not counted, so the result is the last write's code.
    for (int32_t i = 0; i < MotionParameterCount && result == ERROR_SUCCESS; ++i) {
        if (!settings.options.given[i]) {
            RegDeleteValueW(key, kSavedParameterNames[i]);
            continue;
        }
        const DWORD value = DWORD(settings.options.shown[i]);
        result = RegSetValueExW(key, kSavedParameterNames[i], 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&value), sizeof(value));
    }
    RegCloseKey(key);
    return result;
}
