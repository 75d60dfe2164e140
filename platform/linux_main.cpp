// SPDX-License-Identifier: MIT
// The process entry on Linux: the command line, then the program's own entry point, then the
// exit status from what the platform saw of the run (WinMain itself always returns 0). The
// usage text is made at build time from docs/brisvane.usage, as the manual page is.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brisvane_usage.h"
#include "motion/setting_options.h"
#include "platform/backend.h"
#include "platform/diagnostics.h"
#include "platform/frames/backend_table.h"
#include "platform/frames/frame_log.h"
#include "platform/platform_shared.h"
#include "platform/win32.h"
#include "platform/win32/picture_name.h"
#include "platform/x11/x11_given_window.h"

namespace {

// Writes the text and says whether all of it got out (a closed or full stdout does not).
bool Print(FILE* stream, const char* text) {
    return std::fputs(text, stream) >= 0 && std::fflush(stream) == 0;
}

// What the command line asks for.
struct CommandLine {
    bool help = false;
    bool version = false;
    int display = -1;               // --display N; -1 when not given
    const char* picture = nullptr;  // PICTURE; null for image.bmp
    SettingOptions settings;        // --speed-x and the others
    bool root = false;              // --root: XSCREENSAVER_WINDOW, else the root window
    unsigned long windowId = 0;     // --window-id ID; 0 when not given
};

// Says what is wrong and where the usage is, on standard error, in two lines as GNU programs
// do; the status of a misunderstood line.
int UsageError(const std::string& what) {
    PlatformErrorText(
        ("brisvane: " + what + "\nTry 'brisvane --help' for more information.\n").c_str());
    return 2;
}

// A display number: decimal digits only, within int.
bool ParseDisplay(const char* text, int* display) {
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text)) return false;
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (errno != 0 || value > 0x7FFFFFFF) return false;
    *display = int(value);
    return true;
}

// Whether arguments[*i] is the option name, as "name=VALUE" or "name VALUE"; *value is then its
// value (null when none follows), and *i is at the last argument taken.
bool TakeOptionValue(const std::vector<std::string>& arguments, const char* name, int* i,
                     const char** value) {
    const std::string& argument = arguments[*i];
    const size_t length = std::strlen(name);
    if (argument.compare(0, length, name) != 0 ||
        (argument.size() > length && argument[length] != '=')) {
        return false;
    }
    *value = argument.size() > length ? argument.c_str() + length + 1 : nullptr;
    if (!*value && size_t(*i) + 1 < arguments.size()) *value = arguments[++*i].c_str();
    return true;
}

// Fills line from argv; on a line that is not understood returns its exit status (2), after
// saying why; otherwise 0.
int ParseCommandLine(int argc, char** argv, CommandLine* line) {
    line->settings = ParseSettingOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!line->settings.error.empty()) return UsageError(line->settings.error);
    const std::vector<std::string>& arguments = line->settings.others;
    const int count = int(arguments.size());
    std::vector<const char*> pictures;
    int options = 0;
    bool optionsEnded = false;
    for (int i = 0; i < count; ++i) {
        const char* argument = arguments[i].c_str();
        const char* value = nullptr;
        if (optionsEnded || argument[0] != '-' || std::strcmp(argument, "-") == 0) {
            pictures.push_back(argument);
            continue;
        }
        ++options;
        if (std::strcmp(argument, "--") == 0) {
            optionsEnded = true;
            --options;
        } else if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            line->help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            line->version = true;
        } else if (TakeOptionValue(arguments, "--display", &i, &value)) {
            if (!value) return UsageError("--display needs a display number");
            if (!ParseDisplay(value, &line->display)) {
                return UsageError(std::string("--display '") + value + "': not a display number");
            }
        } else if (std::strcmp(argument, "--root") == 0) {
            line->root = true;
        } else if (TakeOptionValue(arguments, "--window-id", &i, &value)) {
            if (!value) return UsageError("--window-id needs a window");
            if (!X11ParseWindowId(value, &line->windowId)) {
                return UsageError(std::string("--window-id '") + value +
                                  "': not a window (decimal, or hexadecimal after 0x)");
            }
        } else {
            return UsageError(std::string("unknown option '") + argument + "'");
        }
    }
    if (line->root && line->windowId != 0) {
        return UsageError("--root or --window-id, not both");
    }
    if ((line->root || line->windowId != 0) && line->display >= 0) {
        return UsageError("--display does not go with --root or --window-id");
    }
    if ((line->help || line->version) && options > 1) {
        return UsageError("one option at most");
    }
    if ((line->help || line->version) && !pictures.empty()) {
        return UsageError(std::string(line->help ? "--help" : "--version") +
                          " takes no picture, not '" + pictures[0] + "'");
    }
    if (pictures.size() > 1) {
        return UsageError(std::string("one picture at most, not '") + pictures[0] + "' and '" +
                          pictures[1] + "'");
    }
    if (!pictures.empty()) {
        struct stat named;
        if (stat(pictures[0], &named) == 0 && S_ISDIR(named.st_mode)) {
            return UsageError(std::string("'") + pictures[0] + "' is a folder, not a picture");
        }
        line->picture = pictures[0];
    }
    return 0;
}

// Puts the program on the display asked for. When there is no such display, lists those there
// are and returns 2; where no display can be opened the run goes on, to fail as it would.
int ChooseDisplay(int display) {
    const std::vector<BackendDisplay> displays = BackendListDisplays();
    if (displays.empty() || display < int(displays.size())) {
        BackendChooseDisplay(display);
        return 0;
    }
    std::string text = "brisvane: --display " + std::to_string(display) + ": no such display; ";
    text += displays.size() == 1 ? "there is one:\n" : "there are these:\n";
    bool marked = false;
    for (const BackendDisplay& listed : displays) marked = marked || listed.primary;
    for (size_t i = 0; i < displays.size(); ++i) {
        const BackendDisplay& listed = displays[i];
        const bool primary = marked ? listed.primary : i == 0;
        text += "  " + std::to_string(i) + ": " + std::to_string(listed.width) + " x " +
                std::to_string(listed.height) + (listed.where.empty() ? "" : " " + listed.where) +
                (primary ? " (the primary one)\n" : "\n");
    }
    PlatformErrorText(text.c_str());
    return 2;
}

// Draws in a window of another program's, on X11 only: the one --window-id names, or with
// --root the one XScreenSaver gives its hacks in XSCREENSAVER_WINDOW, else the root window.
// 1, after saying why, where there is no such window; otherwise 0.
int GiveWindow(const CommandLine& line) {
    unsigned long window = line.windowId;
    const char* saverWindow = std::getenv("XSCREENSAVER_WINDOW");
    if (line.root && saverWindow && *saverWindow && !X11ParseWindowId(saverWindow, &window)) {
        PlatformErrorLine(
            (std::string("brisvane: XSCREENSAVER_WINDOW '") + saverWindow + "': not a window")
                .c_str());
        return 1;
    }
    X11GiveWindow(window);
    BackendChooseByName("x11");
    Reason reason;
    if (!X11GivenWindowFind(&reason)) {
        PlatformErrorLine(("brisvane: " + reason.text).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    PlatformStartProcess();
    CommandLine line;
    if (const int status = ParseCommandLine(argc, argv, &line)) return status;
    if (line.help) return Print(stdout, kUsageText) ? 0 : 1;
    if (line.version) return Print(stdout, "brisvane " BRISVANE_VERSION "\n") ? 0 : 1;
    if (!PlatformEnoughDescriptors()) return 1;
    if (line.root || line.windowId != 0) {
        if (const int status = GiveWindow(line)) return status;
    } else if (line.display >= 0) {
        if (const int status = ChooseDisplay(line.display)) return status;
    }
    PlatformSetPictureFile(line.picture);
    PlatformBeginPictureRead();
    ApplySettingOptions(line.settings, g_motion);
    FrameLogStart();
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    return PlatformExitStatus();
}
