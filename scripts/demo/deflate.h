// SPDX-License-Identifier: MIT
// A small deflate coder (RFC 1951) for make_demo_icon's PNGs, in standard C++ so that the tool
// needs no library: one block with the fixed Huffman codes, which every inflater reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace deflate_detail {

// Deflate packs bits least significant first; Huffman codes go most significant first.
struct BitWriter {
    std::vector<uint8_t>& out;
    uint32_t bits = 0;
    int count = 0;
    void Put(uint32_t value, int width) {
        bits |= value << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8) out.push_back(uint8_t(bits));
    }
    void PutCode(uint32_t code, int width) {
        uint32_t reversed = 0;
        for (int i = 0; i < width; ++i) reversed |= (code >> i & 1) << (width - 1 - i);
        Put(reversed, width);
    }
    // A literal byte, a length (257 to 285) or the end of the block (256), in the fixed code.
    void PutSymbol(int symbol) {
        if (symbol < 144)
            PutCode(0x30 + symbol, 8);
        else if (symbol < 256)
            PutCode(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            PutCode(symbol - 256, 7);
        else
            PutCode(0xC0 + symbol - 280, 8);
    }
};

// A length (3 to 258) or a distance (1 to 32768): its code, then extra bits for where it falls
// in that code's range. The first codes have no extra bits, then each 4 length codes or 2
// distance codes have one more; length 258 has a code of its own.
inline void PutLengthOrDistance(BitWriter& bits, int value, bool distance) {
    const int plain = distance ? 4 : 8, group = distance ? 2 : 4;
    int code = 0, base = distance ? 1 : 3, extra = 0;
    if (!distance && value == 258) {
        code = 28;
        base = 258;
    } else {
        for (;; base += 1 << extra, ++code) {
            extra = code < plain ? 0 : code / group - 1;
            if (value < base + (1 << extra)) break;
        }
    }
    if (distance)
        bits.PutCode(uint32_t(code), 5);
    else
        bits.PutSymbol(257 + code);
    bits.Put(uint32_t(value - base), extra);
}

}  // namespace deflate_detail

// The raw deflate stream of data (no zlib header or checksum). Repeats are found by greedy LZ77:
// a hash of the next three bytes leads to a short chain of earlier places in the last 32 KB.
inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
    using namespace deflate_detail;
    std::vector<uint8_t> out;
    BitWriter bits{out};
    bits.Put(1, 1);  // the last block
    bits.Put(1, 2);  // fixed codes
    const size_t n = data.size();
    std::vector<int> head(1 << 15, -1), previous(n, -1);
    const auto hash = [&](size_t i) {
        return (uint32_t(data[i] << 16 | data[i + 1] << 8 | data[i + 2]) * 2654435761u) >> 17;
    };
    for (size_t i = 0; i < n;) {
        size_t best = 0, distance = 0;
        if (i + 3 <= n) {
            const size_t longest = std::min<size_t>(258, n - i);
            int tries = 32;
            for (int at = head[hash(i)]; at >= 0 && i - at <= 32768 && tries-- > 0;
                 at = previous[at]) {
                size_t length = 0;
                while (length < longest && data[at + length] == data[i + length]) ++length;
                if (length > best) {
                    best = length;
                    distance = i - at;
                }
            }
        }
        if (best >= 3) {
            PutLengthOrDistance(bits, int(best), false);
            PutLengthOrDistance(bits, int(distance), true);
        } else {
            bits.PutSymbol(data[i]);
            best = 1;
        }
        for (const size_t end = i + best; i < end; ++i) {
            if (i + 3 > n) continue;
            previous[i] = head[hash(i)];
            head[hash(i)] = int(i);
        }
    }
    bits.PutSymbol(256);
    bits.Put(0, 7);  // out to a whole byte
    return out;
}
