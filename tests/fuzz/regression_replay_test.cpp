// SPDX-License-Identifier: MIT
// Replays the files of regressions/ (every input the fuzzer once crashed on, and a few hand-made
// hard cases), the descriptions of large files in large/ and the shared BMP suite through the
// fuzz target, in an ordinary test program:
// the checks of the target abort the program on a fault, and the sanitizer build watches the
// reads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/picture_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesUnder(const fs::path& directory, const char* extension = ".bmp") {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Runs each file through the target, and every prefix of the small ones too, since a cut file
// is what the reader most often meets. Returns how many inputs ran.
size_t Replay(const std::vector<fs::path>& files, bool withPrefixes = true) {
    size_t inputs = 0;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        EXPECT_FALSE(in.bad());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++inputs;
        if (!withPrefixes || bytes.size() > 4096) continue;
        for (size_t length = 0; length < bytes.size(); ++length, ++inputs) {
            // A copy of exactly that length, so a read past its end reaches no other bytes.
            const std::vector<uint8_t> prefix(bytes.begin(),
                                              bytes.begin() + std::ptrdiff_t(length));
            LLVMFuzzerTestOneInput(prefix.data(), prefix.size());
        }
    }
    return inputs;
}

TEST(BmpFuzzRegressions, EveryRegressionFileDecodesOrIsRefusedCleanly) {
    const std::vector<fs::path> files = FilesUnder(BRISVANE_FUZZ_REGRESSIONS);
    ASSERT_FALSE(files.empty()) << "no files under " << BRISVANE_FUZZ_REGRESSIONS;
    const size_t inputs = Replay(files);
    RecordProperty("inputs", std::to_string(inputs));
}

// Whole only: each stands for a file of a few hundred kilobytes that asks for up to a gigabyte
// of pixels, so even its prefixes cost a second or so each.
TEST(BmpFuzzRegressions, EveryLargeFileDescriptionDecodesOrIsRefusedCleanly) {
    const std::vector<fs::path> files = FilesUnder(BRISVANE_FUZZ_LARGE, ".rlex");
    ASSERT_FALSE(files.empty()) << "no files under " << BRISVANE_FUZZ_LARGE;
    Replay(files, false);
}

// The fuzzer's seeds of every format, as written, and every cut of them.
TEST(BmpFuzzRegressions, EveryPictureSeedAndItsCutsDecodeOrAreRefusedCleanly) {
    std::string folder = (fs::temp_directory_path() / "brisvane-seeds-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::vector<std::string> written = WritePictureSeeds(folder);
    ASSERT_FALSE(written.empty()) << "the seeds could not be written into " << folder;
    const std::vector<fs::path> files(written.begin(), written.end());
    const size_t inputs = Replay(files);
    fs::remove_all(folder);
    RecordProperty("inputs", std::to_string(inputs));
}

TEST(BmpFuzzRegressions, EveryBmpSuiteFileDecodesOrIsRefusedCleanly) {
    const fs::path suite = BRISVANE_BMPSUITE;
    if (!fs::is_directory(suite)) GTEST_SKIP() << "no BMP reference set: not found at " << suite;
    const std::vector<fs::path> files = FilesUnder(suite);
    ASSERT_FALSE(files.empty()) << "no .bmp files under " << suite;
    const size_t inputs = Replay(files);
    RecordProperty("inputs", std::to_string(inputs));
}

}  // namespace
