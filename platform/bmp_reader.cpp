// Placeholder until the reader is written: refuses everything.
#include "platform/bmp_reader.h"

// Empties the image before refusing, so a reused image never keeps an earlier picture; reason is
// set only when given.
bool DecodeBmp(const uint8_t*, size_t, BmpImage* image, std::string* reason, const BmpLimits&) {
    *image = BmpImage();
    if (reason) *reason = "not implemented";
    return false;
}

// The path is never opened or read.
bool ReadBmpFile(const char*, BmpImage* image, std::string* reason, const BmpLimits&) {
    *image = BmpImage();
    if (reason) *reason = "not implemented";
    return false;
}
