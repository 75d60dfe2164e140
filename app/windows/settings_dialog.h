// SPDX-License-Identifier: MIT
// The screensaver's settings dialog (/c): the picture and the four starting settings, saved
// under HKEY_CURRENT_USER\Software\Brisvane (saver_settings.h) by OK. Windows only.
#pragma once

#include <windows.h>

// Runs the dialog, owned by owner (null for none), until OK or Cancel. Returns the exit status:
// 0 once closed, saved or not; 1 when the dialog could not be shown or the settings saved.
int RunSettingsDialog(HWND owner);
