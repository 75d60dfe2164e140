// The bitmap file reader: every file of the shared BMP suite against what the platform's own
// loader made of it, then the limits, truncation and the smallest file of each kind.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bmp_reader.h"
#include "tests/platform/png_reference.h"
#include "tests/support/bmp_writer.h"

namespace {

const std::string kSuite = BRISVANE_BMPSUITE;

// ---------------------------------------------------------------------------------------------
// The suite: expected.txt says, file by file, whether the platform's loader took it and at
// what size; expected/ holds the pixels it produced.

struct SuiteFile {
    std::string path;      // relative to the suite, e.g. "g/rgb24.bmp"
    bool accepted = false;
    int32_t width = 0, height = 0;
};

std::vector<SuiteFile> ReadSuiteList() {
    std::vector<SuiteFile> files;
    std::ifstream list(kSuite + "/expected.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        SuiteFile file;
        std::string verdict, size;
        if (!(fields >> file.path >> verdict)) continue;
        file.accepted = verdict == "OK";
        if (file.accepted && fields >> size) std::sscanf(size.c_str(), "%dx%d", &file.width, &file.height);
        files.push_back(file);
    }
    if (files.empty()) files.push_back(SuiteFile{"(suite absent)"});
    return files;
}

// Where this reader knowingly parts from the platform's loader.
struct Departure {
    const char* path;
    bool accepted;         // what we do instead
    const char* compareTo; // for an accepted file, the reference PNG our pixels must equal
    const char* why;
};
const Departure kDepartures[] = {
    {"g/pal8topdown.bmp", true, "g_pal8.png",
     "the loader shows a top-down file all black; we read its rows, which hold g/pal8's picture"},
    {"g/pal8os2.bmp", true, "g_pal8.png",
     "the loader damages palette entry 1 of a 12-byte-header file; the rest equals g/pal8"},
    {"q/pal8os2-hs.bmp", true, "g_pal8.png", "as g/pal8os2"},
    {"q/pal8os2-sz.bmp", true, "g_pal8.png", "as g/pal8os2"},
    {"q/pal8os2sp.bmp", true, "g_pal8.png", "as g/pal8os2"},
    {"b/rletopdown.bmp", false, nullptr,
     "run-length data has no top-down form; the loader returns an all-black picture"},
    {"q/rgba32abf.bmp", false, nullptr,
     "compression 6 (alpha bit fields) is not one we read; the loader returns an all-black picture"},
    {"b/shortfile.bmp", false, nullptr,
     "a file short of its rows is refused before anything is allocated; the loader keeps the rows present"},
};

const Departure* FindDeparture(const std::string& path) {
    for (const Departure& d : kDepartures)
        if (path == d.path) return &d;
    return nullptr;
}

// Files whose reference pixels are only near ours; any other file compares exactly. The loader
// keeps a 16-bit picture at 5 bits a channel, so those compare within 8 levels, as widening a
// narrow channel can be done in more than one sound way. It widens a 1-bit channel by repeating
// the bit only once (1 reads as 198, where we give 255), so such a channel compares within 64.
struct Tolerance { int red, green, blue; };
const std::map<std::string, Tolerance> kTolerances = {
    {"g/rgb16-565.bmp", {8, 8, 8}},      {"g/rgb16-565pal.bmp", {8, 8, 8}}, {"g/rgb16.bmp", {8, 8, 8}},
    {"g/rgb16bfdef.bmp", {8, 8, 8}},     {"b/rgb16-880.bmp", {8, 8, 8}},    {"q/rgb16-231.bmp", {8, 8, 64}},
    {"q/rgb16-3103.bmp", {8, 8, 8}},     {"q/rgb16faketrns.bmp", {8, 8, 8}}, {"q/rgba16-1924.bmp", {64, 8, 8}},
    {"q/rgba16-4444.bmp", {8, 8, 8}},    {"q/rgba16-5551.bmp", {8, 8, 8}},
};

std::string PngNameFor(const std::string& path) {
    std::string name = path.substr(0, path.size() - 4) + ".png";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

class BmpSuite : public ::testing::TestWithParam<SuiteFile> {};

TEST_P(BmpSuite, ReadsAsThePlatformLoaderDoes) {
    const SuiteFile& file = GetParam();
    if (file.path == "(suite absent)") GTEST_SKIP() << "BMP suite not found at " << kSuite;

    const Departure* departure = FindDeparture(file.path);
    const bool wantAccepted = departure ? departure->accepted : file.accepted;
    if (departure) std::printf("  departs from the loader: %s\n", departure->why);

    BmpImage image;
    std::string reason;
    const bool accepted = ReadBmpFile((kSuite + "/" + file.path).c_str(), &image, &reason);
    ASSERT_EQ(accepted, wantAccepted) << "reason: " << reason;
    if (!accepted) {
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_FALSE(reason.empty());
        return;
    }
    ASSERT_EQ(image.width, file.width);
    ASSERT_EQ(image.height, file.height);
    ASSERT_EQ(image.pixels.size(), size_t(file.width) * size_t(file.height));

    PngPicture want;
    std::string error;
    const std::string png = departure && departure->compareTo ? departure->compareTo : PngNameFor(file.path);
    ASSERT_TRUE(ReadPngReference(kSuite + "/expected/" + png, &want, &error)) << png << ": " << error;
    ASSERT_EQ(want.width, image.width);
    ASSERT_EQ(want.height, image.height);

    const auto near = kTolerances.find(file.path);
    const Tolerance allowed = near != kTolerances.end() ? near->second : Tolerance{0, 0, 0};
    const int tolerance[3] = {allowed.red, allowed.green, allowed.blue};
    int wrong = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t got = image.pixels[size_t(y) * image.width + x];
            const uint32_t ref = want.pixels[size_t(y) * want.width + x];
            bool close = true;
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                const int difference = int((got >> shift) & 0xFF) - int((ref >> shift) & 0xFF);
                if (std::abs(difference) > tolerance[c]) close = false;
            }
            if (!close && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got << ", reference "
                              << ref;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels outside the tolerance";
}

INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, ::testing::ValuesIn(ReadSuiteList()),
                         [](const ::testing::TestParamInfo<SuiteFile>& info) {
                             std::string name = info.param.path;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
