// SPDX-License-Identifier: MIT
// The frame log's closing-line accounting, fed synthetic presentation feedback: where the
// display's frame counter agrees with its times and where it counts a compositor's own frames
// (a step of 1 while the times move 2 to 3 refreshes), which must come out late; and the file
// itself, written by a child process of its own: whole lines on a disk that fills up, and a
// closing line for a run that ends before its first frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/frames/frame_log.h"

namespace {

constexpr long long kRefreshNs = 16666667;  // 60 Hz

// Feeds frames whose counter steps by mscSteps[i] while their times step by timedSteps[i]
// refreshes (cycled over count frames); refreshNs is what the feedback reports with each.
// Returns how many frames said the counter disagreed.
int Feed(FrameLogTally& tally, int count, const std::vector<long long>& mscSteps,
         const std::vector<double>& timedSteps, long long refreshNs) {
    long long msc = mscSteps[0] == 0 ? 0 : 1000;  // 0 throughout: a display that counts none
    double ustUs = 5e6;
    int disagreed = 0;
    for (int i = 0; i < count; ++i) {
        FrameLogFrame frame;
        frame.mode = FrameLogMode::Copy;
        frame.msc = msc;
        frame.ust = (long long)ustUs;
        frame.outUs = frame.ust - 3000;
        frame.refreshNs = refreshNs;
        disagreed += FrameLogTallyFrame(tally, &frame);
        msc += mscSteps[size_t(i) % mscSteps.size()];
        ustUs += timedSteps[size_t(i) % timedSteps.size()] * double(kRefreshNs) / 1000.0;
    }
    return disagreed;
}

// Steps of one refresh, but the last of every `every` is `late` refreshes.
std::vector<double> OneStepIn(int every, double late) {
    std::vector<double> steps(size_t(every), 1.0);
    steps.back() = late;
    return steps;
}

TEST(FrameLogTally, RefreshesAreCountedFromTheTimesWhereTheCounterDisagrees) {
    struct Case {
        const char* name;
        std::vector<long long> mscSteps;
        std::vector<double> timedSteps;  // in refreshes, with a little jitter where real
        long long refreshNs;
        long long onTime, late, mostRefreshes;  // of 120 frames
        bool fromTimes;
        double hertz;     // the closing line's rate
        const char* how;  // how it came: from the MSC, or the refresh reported where it is not
    };
    const Case kCases[] = {
        {"a counter of the output's refreshes",
         {1},
         {1.0, 1.02, 0.98},
         kRefreshNs,
         120,
         0,
         0,
         false,
         60.0,
         "measured"},
        // mutter's sequence: its own frames, one a step, at 24 frames a second.
        {"a counter of the compositor's frames",
         {1},
         {2.0, 3.0, 2.01, 2.99, 3.0},
         kRefreshNs,
         1,
         119,
         3,
         true,
         60.0,
         "reported"},
        // mutter's at 60 Hz: the program's frames numbered, one in eight a refresh late.
        {"a compositor's frames, one in eight late",
         {1},
         OneStepIn(8, 2.0),
         kRefreshNs,
         106,
         14,
         2,
         true,
         60.0,
         "reported"},
        // One frame landed three refreshes after the one before though the counter says one.
        {"one step the counter hides",
         {1},
         OneStepIn(60, 3.0),
         kRefreshNs,
         119,
         1,
         3,
         false,
         59.01,
         "measured"},
        // weston's sequence 0: the refreshes numbered from the times, 1.3 refreshes apart on
        // its X11 output, whose frames are not on the refresh's grid.
        {"no counter at all",
         {0},
         {1.3, 1.25, 1.37, 2.6},
         kRefreshNs,
         91,
         29,
         3,
         false,
         60.0,
         "reported"},
        // Without a reported refresh (X Present) the counter alone decides, as it always has.
        {"no refresh to check against", {1}, {2.0, 3.0}, 0, 120, 0, 0, false, 24.04, "measured"},
        // A counter that steps 2 where 2 refreshes passed agrees: those frames are late.
        {"a counter that agrees on late frames",
         {1, 2},
         {1.0, 2.0},
         kRefreshNs,
         61,
         59,
         2,
         false,
         60.0,
         "measured"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        FrameLogTally tally;
        const int said = Feed(tally, 120, c.mscSteps, c.timedSteps, c.refreshNs);
        EXPECT_EQ(tally.onTime, c.onTime);
        EXPECT_EQ(tally.late, c.late);
        EXPECT_EQ(tally.mostRefreshes, c.mostRefreshes);
        EXPECT_EQ(tally.skipped, 0);
        EXPECT_EQ(tally.countedFromTimes, c.fromTimes);
        EXPECT_EQ(said, c.fromTimes ? 1 : 0) << "the disagreement is said once, or not at all";
        const std::string closing = FrameLogClosingText(tally);
        double hertz = 0;
        char how[16] = "";
        const size_t at = closing.find(" at ");
        ASSERT_NE(at, std::string::npos) << closing;
        EXPECT_EQ(std::sscanf(closing.c_str() + at, " at %lf Hz %15[a-z]", &hertz, how), 2)
            << closing;
        EXPECT_NEAR(hertz, c.hertz, 0.01) << closing;
        EXPECT_STREQ(how, c.how) << closing;
        EXPECT_EQ(closing.find("counted from the presented times") != std::string::npos,
                  c.fromTimes)
            << closing;
    }
}

TEST(FrameLogTally, TheClosingLineEndsWithTheCaveatAndSharesTheTimesShare) {
    FrameLogTally tally;
    tally.caveat = "refreshes are Xwayland's clock: the compositor may show fewer frames";
    // Every other frame two refreshes after the one before, while the counter says one.
    Feed(tally, 101, {1}, {1.0, 2.0}, kRefreshNs);
    EXPECT_EQ(FrameLogClosingText(tally),
              "101 frames over 2.50 s at 60.00 Hz reported: 51 on the refresh after the one "
              "before (50.50 %), 50 late (most 2 refreshes), 0 skipped; refreshes counted from "
              "the presented times, not the display's frame counter; refreshes are Xwayland's "
              "clock: the compositor may show fewer frames");
}

// Runs body in a child process whose frame log is path, as a run of the program would, and
// returns the log's lines once the child has ended.
std::vector<std::string> RunWithFrameLog(const std::string& path,
                                         const std::function<void()>& body) {
    std::remove(path.c_str());
    const pid_t child = fork();
    if (child == 0) {
        setenv("BRISVANE_FRAME_LOG", path.c_str(), 1);
        body();
        std::exit(0);  // the closing line is written at exit, as on every orderly end
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

FrameLogFrame FrameAt(long long n) {
    FrameLogFrame frame;
    frame.mode = FrameLogMode::Copy;
    frame.msc = 1000 + n;
    frame.ust = 5000000 + n * 16667;
    frame.outUs = frame.ust - 3000;
    frame.refreshNs = kRefreshNs;
    return frame;
}

std::string TempPath(const char* name) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/brisvane-" + name + "-" +
           std::to_string(getpid()) + ".log";
}

TEST(FrameLogFile, LinesStayWholeWhenTheDiskFillsUp) {
    const std::string path = TempPath("full");
    const std::vector<std::string> lines = RunWithFrameLog(path, [] {
        // The file may grow to 1000 bytes, as a disk that fills up in the middle of a line;
        // then it has room again.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {};
        getrlimit(RLIMIT_FSIZE, &limit);
        rlimit small = limit;
        small.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &small);
        FrameLogStart();
        for (long long n = 0; n < 60; ++n) FrameLogWrite(FrameAt(n));
        setrlimit(RLIMIT_FSIZE, &limit);
        for (long long n = 60; n < 70; ++n) FrameLogWrite(FrameAt(n));
    });
    std::remove(path.c_str());
    // A frame's line is four fields, "OUT MSC Copy UST", and nothing after them.
    const auto isFrame = [](const std::string& line) {
        long long out = 0, msc = 0, ust = 0;
        int end = 0;
        return std::sscanf(line.c_str(), "%lld %lld Copy %lld%n", &out, &msc, &ust, &end) == 3 &&
               size_t(end) == line.size();
    };
    ASSERT_GT(lines.size(), 12u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(isFrame(line) || line.rfind("# ", 0) == 0) << line;
    }
    EXPECT_EQ(lines.back().rfind("# 70 frames", 0), 0u) << lines.back();
}

TEST(FrameLogFile, ARunEndedBeforeItsFirstFrameStillGetsItsClosingLine) {
    const std::string path = TempPath("early");
    struct Case {
        const char* what;
        bool atOnce;  // as a signal while a message box is up ends it
        std::vector<std::string> want;
    };
    const Case kCases[] = {
        {"an orderly end", false, {"# X11, X Present", "# 0 frames over 0.00 s"}},
        {"an end at once", true, {"# ended by SIGTERM", "# 0 frames over 0.00 s"}},
    };
    for (const Case& c : kCases) {
        const std::vector<std::string> lines = RunWithFrameLog(path, [&] {
            FrameLogStart();
            FrameLogNote("X11, X Present");
            if (c.atOnce) FrameLogCloseAtOnce("ended by SIGTERM");
        });
        ASSERT_EQ(lines.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.want[i], 0), 0u) << c.what << ": " << lines[i];
        }
    }
    std::remove(path.c_str());
}

TEST(FrameLogFile, ControlCharactersInANoteAreEscaped) {
    const std::string path = TempPath("escaped");
    const std::vector<std::string> lines = RunWithFrameLog(path, [] {
        FrameLogStart();
        FrameLogNote("picture \x1b]2;owned\x07.png");
        FrameLogWrite(FrameAt(0));
    });
    std::remove(path.c_str());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "# picture \\033]2;owned\\007.png");
}

}  // namespace
