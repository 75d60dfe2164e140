// The fuzz target of the bitmap reader: any bytes go through DecodeBmp with the limits the
// program itself reads image.bmp with. A decoded picture must keep within those limits and
// hold exactly width x height pixels, every one of which is read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/bmp_reader.h"

namespace {

[[noreturn]] void FuzzFail(const char* what) {
    std::fprintf(stderr, "bmp fuzz target: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BmpLimits limits;
    BmpImage image;
    std::string reason;
    if (!DecodeBmp(data, size, &image, &reason, limits)) {
        if (image.width != 0 || image.height != 0 || !image.pixels.empty())
            FuzzFail("a refused file left a picture behind");
        if (reason.empty()) FuzzFail("a refusal without a reason");
        return 0;
    }
    if (image.width <= 0 || image.height <= 0) FuzzFail("a decoded picture without area");
    if (image.width > limits.maxDimension || image.height > limits.maxDimension)
        FuzzFail("a decoded side over the limit");
    const uint64_t area = uint64_t(image.width) * uint64_t(image.height);
    if (area > limits.maxPixels) FuzzFail("a decoded picture over the pixel limit");
    if (image.pixels.size() != area) FuzzFail("pixel count is not width x height");
    // Reading every pixel lets the sanitizers see any that was never written or lies outside.
    uint32_t sum = 0;
    for (uint32_t pixel : image.pixels) {
        if (pixel > 0x00FFFFFFu) FuzzFail("a pixel with bits above 0x00RRGGBB");
        sum += pixel;
    }
    volatile uint32_t sink = sum;
    (void)sink;
    return 0;
}
