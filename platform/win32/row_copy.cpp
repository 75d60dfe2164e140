// SPDX-License-Identifier: MIT
// Win32 layer: the row writers of row_copy.h. The cache size comes from sysfs (the level the kernel
// lists last), then from sysconf.
#include "platform/win32/row_copy.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
// Defined on x86-64 or with SSE2; without it every accessor below returns kPlain and the streaming
// functions are not built.
#define BRISVANE_STREAMING_STORES 1
#endif

namespace {

void PlainCopy(uint32_t* to, const uint32_t* from, size_t count) {
    std::memcpy(to, from, count * 4);
}

void PlainFill(uint32_t* to, uint32_t color, size_t count) {
    // When all four bytes of color are equal, memset writes the same pixels: 0x7F7F7F7F passes
    // (0x7F * 0x01010101 equals it), while 0x00FF0000 fails (low byte 0 gives 0) and is filled
    // pixel by pixel.
    if ((color & 0xFF) * 0x01010101u == color) {
        std::memset(to, int(color & 0xFF), count * 4);
    } else {
        std::fill_n(to, count, color);
    }
}

// Ordinary stores need no fence, so the plain writer's finish does nothing.
void PlainFinish() {}

#ifdef BRISVANE_STREAMING_STORES

// Single pixels up to the first 16-byte boundary and after the last, 64 bytes (one cache
// line) at a time in between.
void StreamCopy(uint32_t* to, const uint32_t* from, size_t count) {
    // _mm_stream_si128 needs a 16-byte-aligned destination, so single stores run until to is
    // aligned; loads are unaligned, so from may sit anywhere.
    for (; count > 0 && (reinterpret_cast<uintptr_t>(to) & 15) != 0; --count) {
        _mm_stream_si32(reinterpret_cast<int*>(to++), int(*from++));
    }
    // For example, 37 pixels from an aligned to take two 16-pixel blocks, one 4-pixel group below,
    // then one single store.
    for (; count >= 16; count -= 16, to += 16, from += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 8));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 12));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 4), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 8), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 12), d);
    }
    // Leftovers of 4 to 15 pixels still go out as aligned 16-byte stores before the last up to
    // three singles.
    for (; count >= 4; count -= 4, to += 4, from += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
    for (; count > 0; --count) {
        _mm_stream_si32(reinterpret_cast<int*>(to++), int(*from++));
    }
}

// The same with 32-byte loads and stores where the processor has AVX2, and the source's next
// row (the frame's rows are far apart in a picture larger than it) asked for ahead.
[[gnu::target("avx2")]] void WideStreamCopy(uint32_t* to, const uint32_t* from, size_t count) {
    // _mm256_stream_si256 needs 32-byte alignment, so up to seven single stores may come first.
    for (; count > 0 && (reinterpret_cast<uintptr_t>(to) & 31) != 0; --count) {
        _mm_stream_si32(reinterpret_cast<int*>(to++), int(*from++));
    }
    for (; count >= 16; count -= 16, to += 16, from += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to), a);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(to + 8), b);
    }
    // Without a 4-pixel step, up to 15 trailing pixels are stored one at a time.
    for (; count > 0; --count) {
        _mm_stream_si32(reinterpret_cast<int*>(to++), int(*from++));
    }
}

void PrefetchRow(const uint32_t* row, size_t count) {
    const char* at = reinterpret_cast<const char*>(row);
    // Rows shorter than 1024 bytes are requested whole, one 64-byte line per step; a 4096-byte row
    // asks for its first 16 lines only.
    const char* end = at + std::min<size_t>(count * 4, 1024);  // the prefetcher takes it on
    for (; at < end; at += 64) {
        _mm_prefetch(at, _MM_HINT_T0);
    }
}

void StreamFill(uint32_t* to, uint32_t color, size_t count) {
    const __m128i value = _mm_set1_epi32(int(color));
    for (; count > 0 && (reinterpret_cast<uintptr_t>(to) & 15) != 0; --count) {
        _mm_stream_si32(reinterpret_cast<int*>(to++), int(color));
    }
    for (; count >= 4; count -= 4, to += 4) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), value);
    }
    for (; count > 0; --count) {
        _mm_stream_si32(reinterpret_cast<int*>(to++), int(color));
    }
}

// Streamed stores are weakly ordered: fenced before the frame is handed on.
void StreamFinish() { _mm_sfence(); }

// Entries follow RowWriter's field order: copy, fill, finish, prefetch; both streaming writers
// share the 16-byte fill.
const RowWriter kStreaming = {StreamCopy, StreamFill, StreamFinish, PrefetchRow};
const RowWriter kWideStreaming = {WideStreamCopy, StreamFill, StreamFinish, PrefetchRow};

#endif

void NoPrefetch(const uint32_t*, size_t) {}

const RowWriter kPlain = {PlainCopy, PlainFill, PlainFinish, NoPrefetch};

// "32768K" and the like, as sysfs gives a cache's size.
size_t ParseCacheSize(const char* text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // strtoull always sets end, so unit is the character after the digits; "32768K" gives 32768 *
    // 1024 = 33554432, and a trailing newline or nothing gives a multiplier of 1.
    const char unit = end ? *end : '\0';
    return size_t(value) * (unit == 'K' ? 1024 : unit == 'M' ? 1024 * 1024 : 1);
}

size_t ReadCacheBytes() {
    size_t largest = 0;
    // Reads index0 to index7 until one is missing and keeps the largest size any of them reports.
    for (int index = 0; index < 8; ++index) {
        char path[96];
        std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu0/cache/index%d/size", index);
        std::FILE* file = std::fopen(path, "r");
        if (!file) {
            break;
        }
        char text[32] = {};
        if (std::fgets(text, sizeof(text), file)) {
            largest = std::max(largest, ParseCacheSize(text));
        }
        std::fclose(file);
    }
    if (largest == 0) {
        // Only when sysfs gave nothing: the level-3 size, else level 2, whichever sysconf reports
        // as positive first.
        for (int name : {_SC_LEVEL3_CACHE_SIZE, _SC_LEVEL2_CACHE_SIZE}) {
            const long bytes = sysconf(name);
            if (bytes > 0) {
                largest = size_t(bytes);
                break;
            }
        }
    }
    // 8 << 20 is 8388608 bytes.
    return largest ? largest : size_t(8) << 20;
}

}  // namespace

const RowWriter& RowWriterPlain() { return kPlain; }

const RowWriter& RowWriterStreaming() {
#ifdef BRISVANE_STREAMING_STORES
    return kStreaming;
#else
    return kPlain;
#endif
}

const RowWriter& RowWriterWideStreaming() {
#ifdef BRISVANE_STREAMING_STORES
    // The CPU check runs once, on the first call.
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide ? kWideStreaming : kStreaming;
#else
    return kPlain;
#endif
}

size_t RowWriterCacheBytes() {
    // Sysfs is read on the first call only; later calls return the same value.
    static const size_t bytes = ReadCacheBytes();
    return bytes;
}

const RowWriter& RowWriterFor(size_t surfaceBytes) {
    // With the 8 MiB default the bound is 1677721 bytes: a 640x480 frame (1228800 bytes) gets
    // plain stores, a 1024x768 one (3145728) gets wide streaming.
    return surfaceBytes > RowWriterCacheBytes() / 5 ? RowWriterWideStreaming() : RowWriterPlain();
}
