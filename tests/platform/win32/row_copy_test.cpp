// SPDX-License-Identifier: MIT
// The row writers: the streaming ones write exactly what the plain one does, at every alignment
// of the row and every length around their 16-pixel steps, and nothing beside the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/row_copy.h"

namespace {

// Every writer is run through the same grid of cases: its copies and fills must match the plain
// writer's results exactly.
TEST(RowWriter, StreamingWritesWhatPlainDoesAtEveryAlignmentAndLength) {
    const RowWriter* const kWriters[] = {&RowWriterPlain(), &RowWriterStreaming(),
                                         &RowWriterWideStreaming()};
    // The lengths straddle the 16-pixel steps (15/16/17, 31/33), and 0 must write nothing at all.
    const size_t kLengths[] = {0, 1, 3, 4, 5, 15, 16, 17, 31, 33, 64, 67, 1920};
    constexpr size_t kSpace = 2048;
    std::vector<uint32_t> source(kSpace);
    // The hashed values make neighbouring source pixels differ, so a shifted or reordered copy
    // fails the comparison.
    for (size_t i = 0; i < kSpace; ++i) source[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    // Covers 8 destination offsets and 4 source offsets.
    for (size_t start = 0; start < 8; ++start)
        for (size_t sourceStart = 0; sourceStart < 4; ++sourceStart)
            for (size_t length : kLengths) {
                for (const RowWriter* writer : kWriters) {
                    // Both buffers start as 0xAAAAAA, so any write outside the row shows up.
                    std::vector<uint32_t> copied(kSpace + 8, 0xAAAAAA),
                        filled(kSpace + 8, 0xAAAAAA);
                    writer->prefetch(source.data() + sourceStart, length);
                    writer->copy(copied.data() + start, source.data() + sourceStart, length);
                    writer->fill(filled.data() + start, 0x123456, length);
                    // The buffers are checked only after finish().
                    writer->finish();
                    for (size_t i = 0; i < copied.size(); ++i) {
                        const bool inside = i >= start && i < start + length;
                        // For example, with start 3 and sourceStart 1, pixel 5 must equal
                        // source[3].
                        ASSERT_EQ(copied[i], inside ? source[i - start + sourceStart] : 0xAAAAAAu)
                            << "copy at " << start << " from " << sourceStart << ", " << length
                            << " pixels, pixel " << i;
                        ASSERT_EQ(filled[i], inside ? 0x123456u : 0xAAAAAAu)
                            << "fill at " << start << ", " << length << " pixels, pixel " << i;
                    }
                }
            }
}

TEST(RowWriter, StreamsOnlyWhatTheCacheCannotHold) {
    const size_t cache = RowWriterCacheBytes();
    ASSERT_GT(cache, 0u);
    // A size of an eighth of the cache stays on the plain writer, while a size equal to the whole
    // cache streams wide.
    EXPECT_EQ(&RowWriterFor(cache / 8), &RowWriterPlain());
    EXPECT_EQ(&RowWriterFor(cache), &RowWriterWideStreaming());
}

}  // namespace
