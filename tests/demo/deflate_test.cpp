// SPDX-License-Identifier: MIT
// What scripts/demo/deflate.h writes must inflate back to its input with zlib, for the inputs
// that reach each part of the coder: literals only, the longest matches, the farthest distance.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scripts/demo/deflate.h"

namespace {

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& packed, size_t size) {
    std::vector<uint8_t> out(size + 1);
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = uInt(packed.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the end of the block";
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

TEST(Deflate, InflatesBackToItsInput) {
    std::mt19937 random(1);
    auto noise = [&](size_t n, int kinds) {
        std::vector<uint8_t> bytes(n);
        for (auto& byte : bytes) byte = uint8_t(random() % kinds);
        return bytes;
    };
    std::vector<uint8_t> everyValue, runs;
    for (int i = 0; i < 256; ++i) everyValue.push_back(uint8_t(i));
    for (int n = 257; n <= 260; ++n) runs.insert(runs.end(), size_t(n), uint8_t(n));
    // Noise, then copies of bytes from 32768 back (the farthest distance deflate has), from one
    // byte further, which must not be matched, and from nearer.
    std::vector<uint8_t> far = noise(40000, 256);
    for (size_t back : {32769u, 32768u, 32767u, 24577u, 4097u, 300u, 1u})
        for (size_t k = 0; k < 600; ++k) far.push_back(far[far.size() - back]);
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"every byte value", everyValue},
        {"one long run", std::vector<uint8_t>(100000, 7)},
        {"runs of 257 to 260 bytes", runs},
        {"noise of four values", noise(70000, 4)},
        {"far repeats", far},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> packed = Deflate(c.data);
        EXPECT_EQ(Inflate(packed, c.data.size()), c.data) << c.name;
        if (c.data.size() >= 100000) {
            EXPECT_LT(packed.size(), c.data.size() / 50) << c.name << ": the run is not matched";
        }
    }
}

}  // namespace
