// SPDX-License-Identifier: MIT
// The bitmap file reader: every file of the shared BMP suite against what the platform's own
// loader made of it, then the limits, truncation and the smallest file of each kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/picture/bmp_reader.h"
#include "tests/platform/picture/png_reference.h"
#include "tests/support/bmp_writer.h"

namespace {

// The suite's directory comes from the build as BRISVANE_BMPSUITE; expected.txt, every suite file
// and every reference PNG under expected/ are found relative to it.
const std::string kSuite = BRISVANE_BMPSUITE;

// ---------------------------------------------------------------------------------------------
// The suite: expected.txt says, file by file, whether the platform's loader took it and at
// what size; expected/ holds the pixels it produced.

struct SuiteFile {
    std::string path;  // relative to the suite, e.g. "g/rgb24.bmp"
    // True only when the verdict word is exactly "OK"; width and height stay 0 for any other
    // verdict.
    bool accepted = false;
    int32_t width = 0, height = 0;
};

// Lets googletest name a failing parameter by its suite path instead of dumping the struct's
// bytes.
void PrintTo(const SuiteFile& file, std::ostream* out) { *out << file.path; }

// Each line of expected.txt gives a path, a verdict and, for an accepted file, a size written as
// WIDTHxHEIGHT. If the list cannot be opened or yields no entry, one placeholder entry is
// returned, so the parameterised test gets a single instance that skips itself.
std::vector<SuiteFile> ReadSuiteList() {
    std::vector<SuiteFile> files;
    std::ifstream list(kSuite + "/expected.txt");
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        SuiteFile file;
        std::string verdict, size;
        // A blank line or one with a single word fails to extract both fields and is passed over.
        if (!(fields >> file.path >> verdict)) continue;
        file.accepted = verdict == "OK";
        // For example, "127x64" sets width 127 and height 64; a size that fails to scan leaves
        // both at 0, which the test then finds as a mismatch.
        if (file.accepted && fields >> size)
            std::sscanf(size.c_str(), "%dx%d", &file.width, &file.height);
        files.push_back(file);
    }
    // The placeholder's path is matched by the test itself, which skips it.
    if (files.empty()) files.push_back(SuiteFile{"(suite absent)"});
    return files;
}

// Where this reader knowingly parts from the platform's loader.
struct Departure {
    const char* path;
    // Replaces the verdict from expected.txt for this file.
    bool accepted;          // what we do instead
    // nullptr for a refused file; when it is set, this name replaces the one PngNameFor would
    // derive.
    const char* compareTo;  // for an accepted file, the reference PNG our pixels must equal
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
     "compression 6 (alpha bit fields) is not one we read; the loader returns an all-black "
     "picture"},
    {"b/shortfile.bmp", false, nullptr,
     "a file short of its rows is refused before anything is allocated; the loader keeps the rows "
     "present"},
};

// Exact path match over kDepartures; nullptr means the file is judged purely by expected.txt.
const Departure* FindDeparture(const std::string& path) {
    for (const Departure& d : kDepartures)
        if (path == d.path) return &d;
    return nullptr;
}

// Files whose reference pixels are only near ours; any other file compares exactly. The loader
// keeps a 16-bit picture at 5 bits a channel, so those compare within 8 levels, as widening a
// narrow channel can be done in more than one sound way. It widens a 1-bit channel by repeating
// the bit only once (1 reads as 198, where we give 255), so such a channel compares within 64.
struct Tolerance {
    int red, green, blue;
};
// Keyed by suite path; any file not listed here falls back to a tolerance of zero in every
// channel.
const std::map<std::string, Tolerance> kTolerances = {
    {"g/rgb16-565.bmp", {8, 8, 8}},    {"g/rgb16-565pal.bmp", {8, 8, 8}},
    {"g/rgb16.bmp", {8, 8, 8}},        {"g/rgb16bfdef.bmp", {8, 8, 8}},
    {"b/rgb16-880.bmp", {8, 8, 8}},    {"q/rgb16-231.bmp", {8, 8, 64}},
    {"q/rgb16-3103.bmp", {8, 8, 8}},   {"q/rgb16faketrns.bmp", {8, 8, 8}},
    {"q/rgba16-1924.bmp", {64, 8, 8}}, {"q/rgba16-4444.bmp", {8, 8, 8}},
    {"q/rgba16-5551.bmp", {8, 8, 8}},
};

// Drops the last four characters, the ".bmp", and turns directory slashes into underscores. For
// example, "q/rgb16-231.bmp" becomes "q_rgb16-231.png". The path must be at least four characters
// long.
std::string PngNameFor(const std::string& path) {
    std::string name = path.substr(0, path.size() - 4) + ".png";
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

class BmpSuite : public ::testing::TestWithParam<SuiteFile> {};

TEST_P(BmpSuite, ReadsAsThePlatformLoaderDoes) {
    const SuiteFile& file = GetParam();
    // Reached only when ReadSuiteList found no entries.
    if (file.path == "(suite absent)")
        GTEST_SKIP() << "no BMP reference set: not found at " << kSuite;

    const Departure* departure = FindDeparture(file.path);
    // A departure's own verdict wins over what the platform's loader did.
    const bool wantAccepted = departure ? departure->accepted : file.accepted;
    if (departure) std::printf("  departs from the loader: %s\n", departure->why);

    PictureImage image;
    Reason reason;
    // Goes through the file path, so the suite also exercises reading from disk, not just decoding
    // in memory.
    const bool accepted = ReadBmpFile((kSuite + "/" + file.path).c_str(), &image, &reason);
    ASSERT_EQ(accepted, wantAccepted) << "reason: " << reason.text;
    // A refusal must leave the image without pixels and must always say why.
    if (!accepted) {
        EXPECT_TRUE(image.pixels.empty());
        EXPECT_FALSE(reason.text.empty());
        return;
    }
    ASSERT_EQ(image.width, file.width);
    ASSERT_EQ(image.height, file.height);
    ASSERT_EQ(image.pixels.size(), size_t(file.width) * size_t(file.height));

    PngPicture want;
    std::string error;
    // A departure may point at another file's reference, since its pixels are held to equal that
    // picture.
    const std::string png =
        departure && departure->compareTo ? departure->compareTo : PngNameFor(file.path);
    ASSERT_TRUE(ReadPngReference(kSuite + "/expected/" + png, &want, &error))
        << png << ": " << error;
    ASSERT_EQ(want.width, image.width);
    ASSERT_EQ(want.height, image.height);

    const auto near = kTolerances.find(file.path);
    // A file not in kTolerances must match the reference exactly.
    const Tolerance allowed = near != kTolerances.end() ? near->second : Tolerance{0, 0, 0};
    const int tolerance[3] = {allowed.red, allowed.green, allowed.blue};
    int wrong = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t got = image.pixels[size_t(y) * image.width + x];
            const uint32_t ref = want.pixels[size_t(y) * want.width + x];
            bool close = true;
            for (int c = 0; c < 3; ++c) {
                // Pixels are 0x00RRGGBB: channel 0 (red) sits at shift 16, green at 8 and blue at
                // 0. The top byte is never compared.
                const int shift = 16 - 8 * c;
                const int difference = int((got >> shift) & 0xFF) - int((ref >> shift) & 0xFF);
                if (std::abs(difference) > tolerance[c]) close = false;
            }
            // Only the first five mismatches are reported, but wrong keeps counting, so the final
            // check gives the full total.
            if (!close && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex << got
                              << ", reference " << ref;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels outside the tolerance";
}

// googletest names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example, "g/rgb24.bmp" becomes "g_rgb24_bmp". The cast to unsigned char keeps isalnum
// defined for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Files, BmpSuite, ::testing::ValuesIn(ReadSuiteList()),
                         [](const ::testing::TestParamInfo<SuiteFile>& info) {
                             std::string name = info.param.path;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Small files put together field by field, for what the suite lacks.

struct BmpFields {
    // A value above 40, such as 124, puts the four mask words inside the header and pads the
    // header with zeros to exactly this size.
    uint32_t headerBytes = 40;  // 12 writes the OS/2 core header, with 3-byte palette entries
    int32_t width = 1, height = 1;
    uint16_t planes = 1, bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    // Given in red, green, blue (and alpha) order.
    std::vector<uint32_t> masks{};    // after a 40-byte header, else inside the header
    std::vector<uint32_t> palette{};  // 0x00RRGGBB
    std::vector<uint8_t> pixels{};    // the pixel data as stored
};

// Every field is written little-endian by put. The file holds, in order: the 14-byte file header,
// the info header, any masks after a 40-byte header, the palette, and the pixel bytes exactly as
// given. No row padding is added, so callers supply padded rows themselves.
std::vector<uint8_t> MakeBmpFile(const BmpFields& f) {
    std::vector<uint8_t> file;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(uint8_t(value >> (8 * i)));
    };
    const bool core = f.headerBytes == 12;
    const size_t maskBytes = f.headerBytes == 40 ? f.masks.size() * 4 : 0;
    // Offset of the pixel data. With a 40-byte header and nothing else it is 14 + 40 = 54; with a
    // 12-byte core header and 256 palette entries it is 14 + 12 + 768 = 794.
    const size_t offset = 14 + f.headerBytes + maskBytes + f.palette.size() * (core ? 3 : 4);
    // Written low byte first, this gives the bytes 'B' then 'M'.
    put('B' | ('M' << 8), 2);
    put(uint32_t(offset + f.pixels.size()), 4);
    put(0, 4);
    put(uint32_t(offset), 4);
    put(f.headerBytes, 4);
    if (core) {
        // The core header holds 16-bit dimensions, so only the low two bytes of each are written.
        put(uint32_t(f.width), 2), put(uint32_t(f.height), 2);
    } else {
        put(uint32_t(f.width), 4), put(uint32_t(f.height), 4);
    }
    put(f.planes, 2);
    put(f.bitsPerPixel, 2);
    if (!core) {
        put(f.compression, 4);
        // The image-size field is simply the byte count of the pixel data as given.
        put(uint32_t(f.pixels.size()), 4);
        put(2835, 4), put(2835, 4);
        put(f.colorsUsed, 4);
        put(0, 4);
        // Four mask words follow the 40-byte fields, with missing ones written as zero. The resize
        // then pads or cuts the header to exactly headerBytes, so the offset computed above still
        // points at the data.
        if (f.headerBytes > 40) {
            for (size_t i = 0; i < 4; ++i) put(i < f.masks.size() ? f.masks[i] : 0, 4);
            file.resize(14 + f.headerBytes, 0);
        }
    }
    // After a 40-byte header the masks follow it, and maskBytes has already counted them in the
    // offset; for other header sizes maskBytes is 0.
    if (maskBytes)
        for (uint32_t mask : f.masks) put(mask, 4);
    // Each colour is written low byte first, so an entry is stored blue, green, red; a 4-byte
    // entry adds a zero fourth byte.
    for (uint32_t colour : f.palette) put(colour, core ? 3 : 4);
    file.insert(file.end(), f.pixels.begin(), f.pixels.end());
    return file;
}

// Passes default limits unless a case names its own.
bool Decode(const std::vector<uint8_t>& file, PictureImage* image, Reason* reason,
            const PictureLimits& limits = PictureLimits()) {
    return DecodeBmp(file.data(), file.size(), image, reason, limits);
}

// A 24-bit file with a 40-byte header and no pixel bytes; the caller adds pixels if the case needs
// them.
BmpFields Fields24(int32_t width, int32_t height) {
    BmpFields f;
    f.width = width;
    f.height = height;
    return f;
}

TEST(BmpReader, ReadsTheSmallestFileOfEachKind) {
    struct Case {
        const char* name;
        BmpFields fields;
        uint32_t want;
    };
    // Only four entries, so index 7 in the 8-bit case lies past the palette and reads as black,
    // while indices 2 and 3 give 0x123456 and 0xFEDCBA.
    const std::vector<uint32_t> four = {0x102030, 0xA0B0C0, 0x123456, 0xFEDCBA};
    // Worked cases. At 1 bit, 0x80 sets the first pixel's bit, so the pixel is entry 1. In 5-5-5,
    // bytes 0x10 and 0x42 form 0x4210, where each channel is 16 of 31 and reads as 0x84. In the V5
    // case the word is 0x200003FF: red is 0x200 of 0x3FF, read as 0x80; green is 0; blue is full,
    // read as 0xFF. The RLE streams {1, 3, 0, 1} and {1, 0x20, 0, 1} each draw one pixel and then
    // end the bitmap.
    const Case kCases[] = {
        {"1 bit",
         {.bitsPerPixel = 1,
          .colorsUsed = 2,
          .palette = {0x102030, 0xA0B0C0},
          .pixels = {0x80, 0, 0, 0}},
         0xA0B0C0},
        {"4 bits, short palette",
         {.bitsPerPixel = 4, .colorsUsed = 4, .palette = four, .pixels = {0x20, 0, 0, 0}},
         0x123456},
        {"8 bits, index past the palette",
         {.bitsPerPixel = 8, .colorsUsed = 4, .palette = four, .pixels = {7, 0, 0, 0}},
         0x000000},
        {"8 bits, OS/2 core header",
         {.headerBytes = 12,
          .bitsPerPixel = 8,
          .palette = std::vector<uint32_t>(256, 0x445566),
          .pixels = {200, 0, 0, 0}},
         0x445566},
        {"16 bits, default 5-5-5", {.bitsPerPixel = 16, .pixels = {0x10, 0x42, 0, 0}}, 0x848484},
        {"16 bits, 5-6-5 masks",
         {.bitsPerPixel = 16,
          .compression = 3,
          .masks = {0xF800, 0x07E0, 0x001F},
          .pixels = {0xE0, 0x07, 0, 0}},
         0x00FF00},
        {"24 bits", {.pixels = {0x11, 0x22, 0x33, 0}}, 0x332211},
        {"24 bits, top-down", {.height = -1, .pixels = {0x11, 0x22, 0x33, 0}}, 0x332211},
        {"32 bits, top byte ignored",
         {.bitsPerPixel = 32, .pixels = {0x11, 0x22, 0x33, 0x44}},
         0x332211},
        {"32 bits, masks in reverse order",
         {.bitsPerPixel = 32,
          .compression = 3,
          .masks = {0x0000FF, 0x00FF00, 0xFF0000},
          .pixels = {0x11, 0x22, 0x33, 0}},
         0x112233},
        {"32 bits, 10-bit masks in a V5 header",
         {.headerBytes = 124,
          .bitsPerPixel = 32,
          .compression = 3,
          .masks = {0x3FF00000, 0x000FFC00, 0x000003FF},
          .pixels = {0xFF, 0x03, 0x00, 0x20}},
         0x8000FF},
        {"RLE8",
         {.bitsPerPixel = 8,
          .compression = 1,
          .colorsUsed = 4,
          .palette = four,
          .pixels = {1, 3, 0, 1}},
         0xFEDCBA},
        {"RLE4",
         {.bitsPerPixel = 4,
          .compression = 2,
          .colorsUsed = 4,
          .palette = four,
          .pixels = {1, 0x20, 0, 1}},
         0x123456},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        PictureImage image;
        Reason reason;
        // Every case is a 1 x 1 picture, so the single pixel is the whole check.
        ASSERT_TRUE(Decode(MakeBmpFile(c.fields), &image, &reason)) << reason.text;
        ASSERT_EQ(image.width, 1);
        ASSERT_EQ(image.height, 1);
        ASSERT_EQ(image.pixels.size(), 1u);
        EXPECT_EQ(image.pixels[0], c.want) << std::hex << image.pixels[0];
    }
}

TEST(BmpReader, RefusesWhatItCannotOrMustNotRead) {
    PictureLimits small;
    small.maxDimension = 100;
    small.maxPixels = 50 * 50;
    // Takes the fields by value, applies one change and builds the file, leaving the base fields
    // untouched.
    auto with = [](BmpFields f, auto change) {
        change(f);
        return MakeBmpFile(f);
    };
    const std::vector<uint8_t> onePixel = MakeBmpFile(Fields24(1, 1));
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        PictureLimits limits;
    };
    // More than 2^28 pixels: 65535 x 4097 is 268,496,895, one row over 2^28 = 268,435,456, while
    // 65535 x 4096 stays under. Under the small limits, 101 exceeds the 100 dimension limit, and
    // 51 x 50 = 2550 exceeds 2500 pixels.
    const Case kCases[] = {
        {"zero width", MakeBmpFile(Fields24(0, 1)), {}},
        {"negative width", MakeBmpFile(Fields24(-1, 1)), {}},
        {"zero height", MakeBmpFile(Fields24(1, 0)), {}},
        {"lowest height", MakeBmpFile(Fields24(1, INT32_MIN)), {}},
        {"width 65536", MakeBmpFile(Fields24(65536, 1)), {}},
        {"height -65536", MakeBmpFile(Fields24(1, -65536)), {}},
        {"more than 2^28 pixels", MakeBmpFile(Fields24(65535, 4097)), {}},
        {"over a smaller dimension limit", MakeBmpFile(Fields24(101, 1)), small},
        {"over a smaller pixel limit", MakeBmpFile(Fields24(51, 50)), small},
        {"two planes", with(Fields24(1, 1), [](BmpFields& f) { f.planes = 2; }), {}},
        {"2 bits", with(Fields24(1, 1), [](BmpFields& f) { f.bitsPerPixel = 2; }), {}},
        {"RLE8 at 4 bits",
         with(Fields24(1, 1), [](BmpFields& f) { f.bitsPerPixel = 4, f.compression = 1; }),
         {}},
        {"RLE top-down",
         with(Fields24(1, -1), [](BmpFields& f) { f.bitsPerPixel = 8, f.compression = 1; }),
         {}},
        {"bit fields at 24 bits",
         with(Fields24(1, 1),
              [](BmpFields& f) {
                  // The three masks are written after the 40-byte header, but 24 bits per pixel
                  // takes no masks.
                  f.compression = 3, f.masks = {1, 2, 4};
              }),
         {}},
        {"mask with a gap",
         with(Fields24(1, 1),
              [](BmpFields& f) {
                  // The red mask 0xF0F000 has zero bits between set bits, so its bits do not form
                  // one run.
                  f.bitsPerPixel = 32, f.compression = 3, f.masks = {0xF0F000, 0xFF00, 0xFF};
              }),
         {}},
        {"52-byte header", with(Fields24(1, 1), [](BmpFields& f) { f.headerBytes = 52; }), {}},
        {"not BM", with(Fields24(1, 1), [](BmpFields&) {}), {}},
        {"cut inside the info header",
         std::vector<uint8_t>(onePixel.begin(), onePixel.begin() + 30),
         {}},
        {"masks cut off",
         with(Fields24(1, 1),
              [](BmpFields& f) { f.bitsPerPixel = 32, f.compression = 3, f.masks = {0xFF}; }),
         {}},
        {"row cut short", std::vector<uint8_t>(onePixel.begin(), onePixel.end() - 2), {}},
        {"empty", {}, {}},
    };
    // Each case is copied because the "not BM" case has its second byte changed to 'A' before
    // decoding.
    for (Case c : kCases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "not BM") c.file[1] = 'A';
        PictureImage image;
        // The image is filled beforehand, so the checks below prove that a refusal clears width
        // and pixels rather than leaving them alone.
        image.width = 7;
        image.pixels.assign(3, 1);
        Reason reason;
        EXPECT_FALSE(Decode(c.file, &image, &reason, c.limits));
        EXPECT_FALSE(reason.text.empty());
        EXPECT_EQ(image.width, 0);
        EXPECT_TRUE(image.pixels.empty());
    }
}

// On Linux ru_maxrss is the peak resident size in kilobytes. It never falls, so a difference
// between two readings shows how far the peak rose in between.
long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(BmpReader, RefusesATinyFilePromisingAHugeImageBeforeAllocating) {
    // 65535 x 4096 is within every limit and decodes to 1 GiB. The uncompressed file holds 54
    // bytes of header and no rows; the run-length one a palette and an end-of-bitmap code.
    BmpFields runLength;
    // 65535 x 4096 x 4 bytes is 1,073,610,240, just under 1 GiB, and stays inside the default
    // limits.
    runLength.width = 65535, runLength.height = 4096, runLength.bitsPerPixel = 8;
    runLength.compression = 1, runLength.colorsUsed = 1, runLength.palette = {0x123456};
    // The code 0 then 1 ends the bitmap at once, so the stream sets no pixel.
    runLength.pixels = {0, 1};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case kCases[] = {
        {"24 bits, no rows", MakeBmpFile(Fields24(65535, 4096))},
        {"RLE8, end of bitmap at once", MakeBmpFile(runLength)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 100u);
        const long before = PeakResidentKiB();
        PictureImage image;
        Reason reason;
        EXPECT_FALSE(Decode(c.file, &image, &reason));
        // Both refusals must name the data as short, not some other limit.
        EXPECT_NE(reason.text.find("short"), std::string::npos) << reason.text;
        // 64 * 1024 KiB is 64 MiB, far below the 1 GiB an early allocation would add to the peak.
        EXPECT_LT(PeakResidentKiB() - before, 64 * 1024)
            << "the refusal came after a large allocation";
    }
}

TEST(BmpReader, KeepsWhatARunLengthStreamSetsAndNoMore) {
    // A 4 x 2 picture; pixels the stream never reaches show palette entry 0.
    const std::vector<uint32_t> palette = {0x000010, 0x000011, 0x000012, 0x000013};
    const uint32_t A = palette[0], B = palette[1], C = palette[2], D = palette[3];
    struct Case {
        const char* name;
        uint16_t bitsPerPixel;
        std::vector<uint8_t> stream;
        std::vector<uint32_t> want;  // top row first
    };
    // Streams run bottom row first while want lists the top row first. In "run past the row's end
    // is cut off", {6, 1} fills the bottom row with B and drops the two extra pixels; {0, 0} moves
    // to the top row; {1, 2} puts C at its start; {0, 1} ends the bitmap. In the RLE4 case, {3,
    // 0x12} gives B C B, and the absolute run {0, 3, 0x31, 0x20} gives D B C.
    const Case kCases[] = {
        {"ends after one run, no end marks", 8, {2, 1}, {A, A, A, A, B, B, A, A}},
        {"absolute run cut short", 8, {1, 3, 0, 4, 1, 2}, {A, A, A, A, D, A, A, A}},
        {"delta cut short", 8, {1, 2, 0, 2, 1}, {A, A, A, A, C, A, A, A}},
        {"odd byte after an end of line", 8, {1, 2, 0, 0, 1}, {A, A, A, A, C, A, A, A}},
        {"run past the row's end is cut off",
         8,
         {6, 1, 0, 0, 1, 2, 0, 1},
         {C, A, A, A, B, B, B, B}},
        {"absolute run past the row's end is cut off",
         8,
         {0, 6, 1, 2, 3, 1, 2, 3, 1, 3, 0, 1},
         {A, A, A, A, B, C, D, B}},
        {"delta past the top ends the picture", 8, {0, 2, 0, 5, 1, 1}, {A, A, A, A, A, A, A, A}},
        {"delta past the row's end, then a run",
         8,
         {0, 2, 9, 0, 2, 1, 0, 0, 1, 3},
         {D, A, A, A, A, A, A, A}},
        {"RLE4 runs and an odd absolute run",
         4,
         {3, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1},
         {D, B, C, A, B, C, B, A}},
        {"RLE4 absolute run cut short", 4, {1, 0x30, 0, 8, 0x12}, {A, A, A, A, D, A, A, A}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        BmpFields f;
        f.width = 4, f.height = 2, f.bitsPerPixel = c.bitsPerPixel;
        // Compression 1 is RLE8 and 2 is RLE4, chosen to match the bits per pixel.
        f.compression = c.bitsPerPixel == 8 ? 1 : 2;
        f.colorsUsed = 4, f.palette = palette, f.pixels = c.stream;
        PictureImage image;
        Reason reason;
        ASSERT_TRUE(Decode(MakeBmpFile(f), &image, &reason)) << reason.text;
        EXPECT_EQ(image.pixels, c.want);
    }
}

TEST(BmpReader, ReadsAFileUpToItsByteCap) {
    const std::vector<uint32_t> pixels = {0x010203, 0x040506, 0x070809,
                                          0x0A0B0C, 0x0D0E0F, 0x101112};
    const std::vector<uint8_t> bytes = MakeBmp24(3, 2, pixels);
    const std::string path = ::testing::TempDir() + "bmp_reader_cap.bmp";
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    PictureLimits limits;
    // A cap equal to the file's size must still be accepted; the next check lowers it by one byte.
    limits.maxFileBytes = bytes.size();
    PictureImage image;
    Reason reason;
    ASSERT_TRUE(ReadBmpFile(path.c_str(), &image, &reason, limits)) << reason.text;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, pixels);

    limits.maxFileBytes = bytes.size() - 1;
    EXPECT_FALSE(ReadBmpFile(path.c_str(), &image, &reason, limits));
    // The refusal at one byte over the cap must say the file is larger, and must leave no pixels.
    EXPECT_NE(reason.text.find("larger"), std::string::npos) << reason.text;
    EXPECT_TRUE(image.pixels.empty());
    std::remove(path.c_str());

    // A path that does not exist fails, and must still give a reason.
    EXPECT_FALSE(ReadBmpFile((path + ".missing").c_str(), &image, &reason));
    EXPECT_FALSE(reason.text.empty());
}

// A file read from disk is decoded while its bytes are given back and its pixels taken row by
// row: a picture of several release steps, bottom-up and top-down, with padded rows, reads as
// the same bytes decoded in memory do, and as written.
TEST(BmpReader, ReadsALargeFileAsItsBytesDecodeInEitherRowOrder) {
    // 2731 x 3 = 8193 bytes per row, padded to 8196. 8196 x 4200 = 34,423,200 bytes, which makes
    // every row carry padding.
    constexpr int kWidth = 2731, kHeight = 4200;  // rows of 8193 bytes padded to 8196; 34 MB
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    // The pixel values vary along the picture; the shift by 8 keeps them within 24 bits, so the
    // top byte is zero, as the reader returns for 24-bit files.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) >> 8;
    const std::vector<uint8_t> bottomUp = MakeBmp24(kWidth, kHeight, pixels);
    // The same rows stored top row first, as a negative height says.
    std::vector<uint8_t> topDown = bottomUp;
    // Rows are rounded up to a multiple of four bytes: (8193 + 3) & ~3 = 8196.
    const size_t stride = (size_t(kWidth) * 3 + 3) & ~size_t(3);
    for (int row = 0; row < kHeight; ++row) {
        // Rows start after the 54-byte header MakeBmp24 writes. Row r of the copy takes row
        // kHeight - 1 - r of the original, reversing the order.
        std::memcpy(topDown.data() + 54 + size_t(row) * stride,
                    bottomUp.data() + 54 + size_t(kHeight - 1 - row) * stride, stride);
    }
    // The height field sits at byte 22, after the 14-byte file header, the header size and the
    // width. The negated height is stored as its two's-complement bits.
    PutLittleEndian(topDown, 22, uint32_t(-kHeight), 4);
    const std::string path = ::testing::TempDir() + "bmp_reader_large.bmp";
    // The cast gives both list elements the same pointer type so the braced list can be iterated.
    for (const std::vector<uint8_t>* bytes :
         {&bottomUp, static_cast<const std::vector<uint8_t>*>(&topDown)}) {
        const char* order = bytes == &bottomUp ? "bottom-up" : "top-down";
        ASSERT_TRUE(WriteFileBytes(path, *bytes));
        PictureImage decoded, read;
        Reason reason;
        // The in-memory decode and the disk read must both equal the pixels written, for each row
        // order.
        ASSERT_TRUE(DecodeBmp(bytes->data(), bytes->size(), &decoded, &reason)) << reason.text;
        ASSERT_TRUE(ReadBmpFile(path.c_str(), &read, &reason)) << order << ": " << reason.text;
        EXPECT_EQ(read.width, kWidth) << order;
        EXPECT_EQ(read.height, kHeight) << order;
        EXPECT_TRUE(read.pixels == pixels) << order;
        EXPECT_TRUE(decoded.pixels == pixels) << order;
    }
    std::remove(path.c_str());
}

// Whatever is put under the picture's name, only a regular file is read: a named pipe (here
// with bytes waiting and a writer holding it open), an endless device, a directory and a
// socket are each refused at once with their own reason, and the pipe's bytes stay unread.
TEST(BmpReader, RefusesWhatIsNotARegularFileWithoutReadingIt) {
    // The process id keeps the folder from clashing with one left by another run.
    const std::string folder =
        ::testing::TempDir() + "bmp_reader_not_regular_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string fifo = folder + "/fifo.bmp", socketPath = folder + "/socket.bmp";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening read-write gives the pipe a writer without waiting for a reader. Non-blocking mode
    // keeps the write below from stalling.
    const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a writer that never finishes
    ASSERT_GE(writer, 0);
    const std::vector<uint8_t> waiting = MakeBmp24(1, 1, {0x123456});
    // A complete one-pixel BMP waits in the pipe; the FIONREAD check at the end proves no case
    // took any of it.
    ASSERT_EQ(write(writer, waiting.data(), waiting.size()), ssize_t(waiting.size()));
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Checks that the path and its terminator fit before strcpy copies into the fixed-size
    // sun_path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket file under the folder, so ReadBmpFile meets a real socket at that
    // name.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);

    struct NotRegularCase {
        const char* name;
        std::string path;
        const char* reason;
    };
    const NotRegularCase kCases[] = {
        {"named pipe", fifo, "a named pipe, not a file"},
        {"/dev/zero", "/dev/zero", "a device, not a file"},
        {"directory", folder, "a directory, not a file"},
        {"socket", socketPath, "a socket, not a file"},
    };
    for (const NotRegularCase& c : kCases) {
        SCOPED_TRACE(c.name);
        PictureImage image;
        Reason reason;
        const auto start = std::chrono::steady_clock::now();
        // The read runs on its own thread, so a reader that blocks cannot hang the test; the wait
        // below bounds it.
        auto reading = std::async(std::launch::async,
                                  [&] { return ReadBmpFile(c.path.c_str(), &image, &reason); });
        // Generous, for a busy machine: a reader that blocks or reads 256 MiB of zeros is far
        // slower, and one that hangs on the pipe is let go by closing its writer.
        if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            close(writer);
            ADD_FAILURE() << "still reading after 5 s";
            reading.wait();
            break;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(reading.get());
        // Each kind must be refused with its own exact reason text, not a generic one.
        EXPECT_EQ(reason.text, c.reason);
        EXPECT_TRUE(image.pixels.empty());
        // One second is far below what reading or blocking would take, so passing shows the
        // refusal came without reading.
        EXPECT_LT(seconds, 1.0);
        std::printf("%s refused in %.3f ms\n", c.name, seconds * 1000);
    }
    int unread = -1;
    // FIONREAD reports the bytes still waiting in the pipe; it must equal the size written.
    EXPECT_EQ(ioctl(writer, FIONREAD, &unread), 0);
    EXPECT_EQ(unread, int(waiting.size())) << "the pipe was read from";
    // The writer and listener are closed before their names are unlinked, and the folder is
    // removed last, once it is empty.
    close(writer);
    close(listener);
    unlink(fifo.c_str());
    unlink(socketPath.c_str());
    rmdir(folder.c_str());
}

}  // namespace
