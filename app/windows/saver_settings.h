// SPDX-License-Identifier: MIT
// The screensaver's saved settings, under HKEY_CURRENT_USER\Software\Brisvane: the picture and
// the four starting settings the dialog sets. Windows only.
#pragma once

#include <string>

#include "motion/setting_options.h"

struct SavedSettings {
    std::wstring picture;    // the picture file; empty for the demo beside the program
    SettingOptions options;  // given: saved and within the keys' ranges; shown: the value
};

// What is saved; a value missing, of another type or out of its range counts as not saved.
SavedSettings LoadSavedSettings();

// Saves them all, an empty picture and a parameter not given as no value at all. Returns the
// system's error code, 0 (ERROR_SUCCESS) once saved.
long SaveSettings(const SavedSettings& settings);

// The names the values are saved under, by MotionParameterIndex: as the panel names them.
inline constexpr const wchar_t* kSavedParameterNames[MotionParameterCount] = {
    L"SpeedX", L"SpeedY", L"FSpeedX", L"FSpeedY"};
