// SPDX-License-Identifier: MIT
// What the first argument asks of the program as a screensaver, read as Windows passes it:
// /s to run, /p HWND to draw into a preview window, /c to set it up. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SaverMode {
    Program,   // no screensaver switch: the program's own run, keys and all
    Run,       // /s: full screen, ended by the first key, click or mouse movement
    Preview,   // /p HWND: drawn into that window at its size until it goes
    Settings,  // /c: the settings dialog; also no argument at all when run as a .scr
};

struct SaverSwitch {
    SaverMode mode = SaverMode::Program;
    uintptr_t window = 0;  // /p's preview window, or the owner /c:HWND names; 0 for none
    size_t taken = 0;      // how many leading arguments the switch took
    std::wstring error;    // why the switch is refused; empty when it is not
};

// Reads the switch in arguments (those after the program's name). The letter may be upper or
// lower case, after '/' or '-', and may carry ":VALUE" (Windows itself passes "/p 1234",
// "/c:1234" and "/S"); /p's window may also be the next argument. A window handle is a
// decimal number. An argument that is no switch leaves the mode Program and takes nothing.
SaverSwitch ReadSaverSwitch(const std::vector<std::wstring>& arguments, bool runAsScreensaver);

// Whether a module's file name ends in ".scr", in any case.
bool IsScreensaverFileName(const std::wstring& fileName);
