// SPDX-License-Identifier: MIT
// The pictures people have, run whole on the headless screen: a bitmap, a PNG and a JPEG of one
// picture, by their own names and as image.bmp; image.bmp in another case; alpha; files no
// reader takes. For each, what the screen shows and the line standard error gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/picture_name.h"
#include "tests/support/picture_writer.h"
#include "tests/support/program_run.h"

namespace {

using PictureFilesTest = ProgramRun;

// Smooth enough for JPEG to keep it close; no pixel is black or red.
Picture GradientPicture(int width, int height, uint32_t blue) {
    Picture p{width, height, {}};
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            p.pixels.push_back(uint32_t(0x30 + column * 6) << 16 | uint32_t(0x40 + row * 8) << 8 |
                               blue);
    return p;
}

enum class Kind { Bmp, Png, PngWithAlpha, Jpeg };

bool WriteAs(const Picture& p, Kind kind, const std::string& path) {
    if (kind == Kind::Bmp) return WritePicture(p, path);
    std::vector<uint32_t> argb = p.pixels;
    // Alpha from opaque to fully clear across the picture: the screen shows the colours alone.
    for (size_t i = 0; i < argb.size(); ++i)
        argb[i] |= uint32_t(255 - (i * 255) / argb.size()) << 24;
    const PictureFileFormat format = kind == Kind::Jpeg           ? PictureFileFormat::Jpeg
                                     : kind == Kind::PngWithAlpha ? PictureFileFormat::PngWithAlpha
                                                                  : PictureFileFormat::Png;
    return WritePictureFile(path.c_str(), p.width, p.height, argb.data(), format, 95);
}

// The largest difference of any colour channel between the screen and the tiled picture at
// (0, 0), over the rows below the panel's band.
int LargestDifference(const HeadlessFrame& frame, const Picture& p) {
    int largest = 0;
    for (int row = 0; row < frame.height; ++row)
        for (int column = 0; column < frame.width; ++column) {
            const uint32_t got = frame.At(column, row);
            const uint32_t want = p.At(column % p.width, row % p.height);
            for (int shift = 0; shift < 24; shift += 8)
                largest = std::max(
                    largest, std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)));
        }
    return largest;
}

TEST_F(PictureFilesTest, EachPictureShowsWithItsLine) {
    const Picture picture = GradientPicture(16, 12, 0x90);
    const Picture other = GradientPicture(16, 12, 0x20);
    struct File {
        const char* name;
        Kind kind;
        const Picture* picture;
        size_t keepBytes = 0;  // cut to this length, when not 0
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* picture;  // the command line's PICTURE; null for image.bmp
        const Picture* want;  // null: the screen stays black
        int tolerance;        // per channel
        std::vector<std::string> lines;
    };
    const std::string inAnotherCase = ": no file of that name; reading ";
    const std::vector<Case> kCases = {
        {"a bitmap named", {{"sunset.bmp", Kind::Bmp, &picture}}, "sunset.bmp", &picture, 0, {}},
        {"a PNG named", {{"sunset.png", Kind::Png, &picture}}, "sunset.png", &picture, 0, {}},
        {"a JPEG named", {{"sunset.jpg", Kind::Jpeg, &picture}}, "sunset.jpg", &picture, 8, {}},
        {"a bitmap as image.bmp", {{"image.bmp", Kind::Bmp, &picture}}, nullptr, &picture, 0, {}},
        {"a PNG as image.bmp", {{"image.bmp", Kind::Png, &picture}}, nullptr, &picture, 0, {}},
        {"a JPEG as image.bmp", {{"image.bmp", Kind::Jpeg, &picture}}, nullptr, &picture, 8, {}},
        {"IMAGE.BMP",
         {{"IMAGE.BMP", Kind::Bmp, &picture}},
         nullptr,
         &picture,
         0,
         {"brisvane: image.bmp" + inAnotherCase + "IMAGE.BMP, the same name in another case"}},
        {"Image.bmp",
         {{"Image.bmp", Kind::Png, &picture}},
         nullptr,
         &picture,
         0,
         {"brisvane: image.bmp" + inAnotherCase + "Image.bmp, the same name in another case"}},
        {"IMAGE.BMP and Image.bmp: the first in byte order",
         {{"Image.bmp", Kind::Bmp, &other}, {"IMAGE.BMP", Kind::Bmp, &picture}},
         nullptr,
         &picture,
         0,
         {"brisvane: image.bmp" + inAnotherCase + "IMAGE.BMP, the same name in another case"}},
        {"image.bmp beside IMAGE.BMP: the exact name",
         {{"IMAGE.BMP", Kind::Bmp, &other}, {"image.bmp", Kind::Bmp, &picture}},
         nullptr,
         &picture,
         0,
         {}},
        {"the named picture, not an image.bmp beside it",
         {{"image.bmp", Kind::Bmp, &other}, {"photo.png", Kind::Png, &picture}},
         "photo.png",
         &picture,
         0,
         {}},
        {"a PNG with alpha",
         {{"image.bmp", Kind::PngWithAlpha, &picture}},
         nullptr,
         &picture,
         0,
         {}},
        {"a cut PNG",
         {{"cut.png", Kind::Png, &picture, 60}},
         "cut.png",
         nullptr,
         0,
         {"brisvane: cut.png: the file ends before the picture does (cut short)"}},
        {"a text file",
         {},
         "notes.txt",
         nullptr,
         0,
         {"brisvane: notes.txt: not a picture this program reads (BMP, PNG, JPEG, TIFF, WebP, "
          "GIF, QOI or TGA)"}},
        {"a named picture that is not there",
         {},
         "gone.png",
         nullptr,
         0,
         {"brisvane: gone.png: cannot open the file: No such file or directory"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Start(64, 40);
        for (const char* name : {"image.bmp", "IMAGE.BMP", "Image.bmp"})
            std::filesystem::remove(name);
        for (const File& file : c.files) {
            ASSERT_TRUE(WriteAs(*file.picture, file.kind, file.name));
            if (file.keepBytes) std::filesystem::resize_file(file.name, file.keepBytes);
        }
        if (c.picture && std::string(c.picture) == "notes.txt") {
            ASSERT_TRUE(WriteFileBytes("notes.txt", std::vector<uint8_t>(200, 'x')));
        }
        PlatformSetPictureFile(c.picture);
        int difference = -1, lit = -1;
        OnFrame([&](const HeadlessFrame& frame, uint64_t index) {
            if (index != 0) return;
            // Below the panel's rows, so that only the picture or the black fill is there.
            HeadlessFrame below = frame;
            below.height = frame.height / 2;
            below.pixels.assign(frame.pixels.begin() + frame.width * (frame.height / 2),
                                frame.pixels.end());
            lit = below.width * below.height - PixelsOfColour(below, 0);
            if (c.want) {
                Picture shifted = *c.want;  // the picture's rows from the screen's middle on
                for (int row = 0; row < shifted.height; ++row)
                    for (int column = 0; column < shifted.width; ++column)
                        shifted.pixels[size_t(row) * shifted.width + column] =
                            c.want->At(column, (row + frame.height / 2) % c.want->height);
                difference = LargestDifference(below, shifted);
            }
            HeadlessPushKeyDown(VK_ESCAPE);
        });
        RunProgram();
        if (c.want) {
            EXPECT_GE(difference, 0) << "no frame was shown";
            EXPECT_LE(difference, c.tolerance);
        } else {
            EXPECT_EQ(lit, 0) << "the screen should stay black";
        }
        EXPECT_EQ(HeadlessReports(), c.lines);
        for (const File& file : c.files) std::filesystem::remove(file.name);
    }
}

}  // namespace
