// SPDX-License-Identifier: MIT
// The one way to standard error: every line goes out whole through the descriptor kept at
// start-up, so it still reaches standard error while a library's lines are being caught, and
// the capture puts standard error back however it is left; no text in it can drive a terminal.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "platform/diagnostics.h"
#include "platform/stderr_capture.h"

namespace {

// Standard error as the program found it at start-up: memory of the test's own, kept once for
// the process. What reached it since the last look is taken.
class KeptStandardError {
public:
    static KeptStandardError& Get() {
        static KeptStandardError kept;
        return kept;
    }
    std::string Take() {
        char text[8192];
        const ssize_t length = pread(terminal_, text, sizeof text, offset_);
        if (length <= 0) return "";
        offset_ += length;
        return std::string(text, size_t(length));
    }

private:
    KeptStandardError() {
        terminal_ = memfd_create("terminal", 0);
        const int original = dup(STDERR_FILENO);
        dup2(terminal_, STDERR_FILENO);
        PlatformKeepStandardError();
        dup2(original, STDERR_FILENO);  // the test's own output goes where it did
        close(original);
    }
    int terminal_ = -1;
    off_t offset_ = 0;
};

ino_t StandardErrorFile() {
    struct stat about {};
    fstat(STDERR_FILENO, &about);
    return about.st_ino;
}

TEST(StandardError, TheProgramsLinesGetPastACaptureAndTheLibrarysDoNot) {
    KeptStandardError& kept = KeptStandardError::Get();
    kept.Take();
    const std::string caught = CaptureStandardError([] {
        const char library[] = "Xlib: connection refused\n";
        ASSERT_EQ(write(STDERR_FILENO, library, sizeof library - 1), ssize_t(sizeof library - 1));
        PlatformErrorLine("brisvane: the display was lost");
    });
    EXPECT_EQ(caught, "Xlib: connection refused\n");
    EXPECT_EQ(kept.Take(), "brisvane: the display was lost\n");
}

TEST(StandardError, ACaptureLeftByAnExceptionPutsStandardErrorBack) {
    const ino_t before = StandardErrorFile();
    EXPECT_THROW(CaptureStandardError([] { throw std::runtime_error("thrown while caught"); }),
                 std::runtime_error);
    EXPECT_EQ(StandardErrorFile(), before);
}

TEST(StandardError, EachLineEndsInOneLineBreak) {
    KeptStandardError& kept = KeptStandardError::Get();
    kept.Take();
    struct Case {
        const char* text;
        bool several;  // through PlatformErrorText
        const char* want;
    };
    const Case kCases[] = {
        {"brisvane: a line", false, "brisvane: a line\n"},
        {"brisvane: its own break\n", false, "brisvane: its own break\n"},
        {"", false, "\n"},
        {"usage:\n  brisvane [PICTURE]\n", true, "usage:\n  brisvane [PICTURE]\n"},
        {"no break at the end\nof two", true, "no break at the end\nof two\n"},
        // A name that would drive a terminal: its control characters come out as octal escapes,
        // C1 controls as UTF-8 spells them too; other UTF-8 is left alone.
        {"brisvane: \x1b]2;owned\x07.png: cut short", false,
         "brisvane: \\033]2;owned\\007.png: cut short\n"},
        {"brisvane: \x1b[31mred\x7f\tend", false, "brisvane: \\033[31mred\\177\\011end\n"},
        {"brisvane: \xc2\x9b"
         "31m caf\xc3\xa9",
         false, "brisvane: \\302\\23331m caf\xc3\xa9\n"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        if (c.several) {
            PlatformErrorText(c.text);
        } else {
            PlatformErrorLine(c.text);
        }
        EXPECT_EQ(kept.Take(), c.want);
    }
    // A line longer than the one write takes is cut, its line break kept.
    PlatformErrorLine(std::string(5000, 'x').c_str());
    const std::string cut = kept.Take();
    EXPECT_EQ(cut.size(), 4096u);
    EXPECT_EQ(cut.back(), '\n');
}

}  // namespace
