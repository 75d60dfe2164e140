// SPDX-License-Identifier: MIT
// The Windows program's command line split into arguments as the C runtime splits argv: what
// Explorer passes for a picture dropped onto the program, and the quoting rules around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/windows/command_line.h"

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> want;
};

const SplitCase kSplit[] = {
    {"", {}},
    {" \t ", {}},
    {"photo.png", {"photo.png"}},
    // What a drop onto the program passes: the whole path, quoted.
    {"\"C:\\My Pictures\\sunset 2.jpg\"", {"C:\\My Pictures\\sunset 2.jpg"}},
    {"  a.bmp\t b.png ", {"a.bmp", "b.png"}},
    {"C:\\a\"b c\"d", {"C:\\ab cd"}},  // a quoted part inside a word
    {"\"\"", {""}},                    // an empty argument is still one
    {"\"a \"\"quoted\"\" word\"", {"a \"quoted\" word"}},
    {"a\\\\b", {"a\\\\b"}},                     // backslashes before no quote are kept
    {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},  // 2n backslashes, then a closing quote
    {"a\\\"b", {"a\"b"}},                       // 2n + 1 backslashes: a literal quote
    {"\"unclosed part", {"unclosed part"}},
};

TEST(CommandLine, SplitsAsTheRuntimeSplitsArgv) {
    for (const SplitCase& c : kSplit) {
        EXPECT_EQ(SplitCommandLine(c.line), c.want) << "line: " << c.line;
    }
    EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

}  // namespace
