// SPDX-License-Identifier: MIT
// The Windows screensaver switches: each form Windows passes, what a .scr does with no
// argument, and the preview switches refused for want of a window.
#include "app/windows/saver_switch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::wstring>;

struct SwitchCase {
    Arguments arguments;
    bool runAsScreensaver;
    SaverMode mode;
    uintptr_t window;
    size_t taken;
    bool refused;
};

const SwitchCase kSwitches[] = {
    {{}, true, SaverMode::Settings, 0, 0, false},  // a .scr opened from Explorer
    {{}, false, SaverMode::Program, 0, 0, false},
    {{L"/s"}, true, SaverMode::Run, 0, 1, false},
    {{L"-S", L"pic.png"}, false, SaverMode::Run, 0, 1, false},
    {{L"/S:1234"}, true, SaverMode::Run, 0, 1, false},
    {{L"/p", L"1234", L"--speed-x=3"}, true, SaverMode::Preview, 1234, 2, false},
    {{L"/P:987654321"}, true, SaverMode::Preview, 987654321, 1, false},
    {{L"/c"}, true, SaverMode::Settings, 0, 1, false},
    {{L"/c:5678"}, true, SaverMode::Settings, 5678, 1, false},
    {{L"-C:"}, true, SaverMode::Settings, 0, 1, false},
    // Not switches: the program's own arguments, taken by its own parser.
    {{L"--speed-x=3"}, true, SaverMode::Program, 0, 0, false},
    {{L"/sx"}, true, SaverMode::Program, 0, 0, false},
    {{L"/x"}, true, SaverMode::Program, 0, 0, false},
    {{L"C:\\pictures\\sunset.png"}, true, SaverMode::Program, 0, 0, false},
    // A preview with no window to draw into.
    {{L"/p"}, true, SaverMode::Preview, 0, 1, true},
    {{L"/p:"}, true, SaverMode::Preview, 0, 1, true},
    {{L"/p", L"12ab"}, true, SaverMode::Preview, 0, 2, true},
    {{L"/p:99999999999999999999999"}, true, SaverMode::Preview, 0, 1, true},
    {{L"/p", L"0"}, true, SaverMode::Preview, 0, 2, true},
};

TEST(SaverSwitch, ReadsEachFormWindowsPasses) {
    for (const SwitchCase& c : kSwitches) {
        std::string line = c.runAsScreensaver ? "scr:" : "exe:";
        for (const std::wstring& argument : c.arguments)
            line += " " + std::string(argument.begin(), argument.end());
        const SaverSwitch got = ReadSaverSwitch(c.arguments, c.runAsScreensaver);
        EXPECT_EQ(got.mode, c.mode) << line;
        EXPECT_EQ(got.window, c.window) << line;
        EXPECT_EQ(got.taken, c.taken) << line;
        EXPECT_EQ(!got.error.empty(), c.refused) << line;
    }
}

TEST(SaverSwitch, TellsAScreensaverByItsExtension) {
    EXPECT_TRUE(IsScreensaverFileName(L"C:\\Windows\\System32\\brisvane.scr"));
    EXPECT_TRUE(IsScreensaverFileName(L"Z:\\tmp\\BRISVANE.SCR"));
    EXPECT_FALSE(IsScreensaverFileName(L"C:\\brisvane\\brisvane.exe"));
    EXPECT_FALSE(IsScreensaverFileName(L"C:\\scr\\brisvane.scr.exe"));
    EXPECT_FALSE(IsScreensaverFileName(L"scr"));
}

}  // namespace
