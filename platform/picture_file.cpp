// SPDX-License-Identifier: MIT
// The picture files behind LoadImageA: the last good read is kept with its file's identity,
// so loading the same unchanged file again (at every rebuild of the surfaces) decodes
// nothing, and a surface too large for the tiles of that picture is reported in its name.
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/gdi_shared.h"
#include "platform/picture/picture_reader.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/reason.h"

namespace {

// Longer than the file system's timestamp tick on any kernel configuration.
constexpr int64_t kTimestampTickNs = 50000000;

struct PictureFiles {
    std::string path;       // as LoadImageA was given it
    bool reusable = false;  // the file's times are far enough behind its read to be trusted
    PictureFileIdentity identity;
    int width = 0, height = 0;
    std::shared_ptr<const std::vector<uint32_t>> pixels;  // null: nothing kept
    int decodes = 0;                                      // pictures decoded whole since the reset
};

PlatformRecord<PictureFiles> s_pictures(PlatformResetOrder::Gdi);

}  // namespace

std::shared_ptr<const std::vector<uint32_t>> GdiReadPicture(const char* path, int* width,
                                                            int* height) {
    PictureFiles& kept = *s_pictures;
    if (PlatformQuitRequested()) {
        return nullptr;  // the program is ending: nothing is to be shown any more
    }
    PictureFileIdentity now;
    if (kept.pixels && kept.reusable && kept.path == path && PictureIdentifyFile(path, &now) &&
        now == kept.identity) {
        *width = kept.width;
        *height = kept.height;
        return kept.pixels;
    }
    kept = PictureFiles{"", false, {}, 0, 0, nullptr, kept.decodes};  // the old pixels go first
    timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    const int64_t readStartNs = int64_t(clock.tv_sec) * 1000000000 + clock.tv_nsec;
    PictureImage image;
    Reason reason;
    PictureLimits limits;
    limits.giveUp = PlatformQuitRequested;
    if (!ReadPictureFile(path, &image, &reason, limits, &kept.identity) || image.width <= 0 ||
        image.height <= 0) {
        // A read given up because the program is ending is no fault of the file.
        if (!PlatformQuitRequested()) {
            PlatformReport(ReportTopic::Picture,
                           std::string(path) + ": " +
                               (reason.text.empty() ? "no picture in it" : reason.text));
        }
        return nullptr;
    }
    PlatformReportResolved(ReportTopic::Picture);
    ++kept.decodes;
    // The file system stamps times from a clock that moves in ticks of a few milliseconds, so
    // a file changed within a tick of being read could be changed again without its times
    // moving on: such a read is not reused.
    const int64_t changed = std::max(kept.identity.modifiedNs, kept.identity.changedNs);
    kept.reusable = changed < readStartNs - kTimestampTickNs;
    kept.path = path;
    kept.width = *width = image.width;
    kept.height = *height = image.height;
    kept.pixels = std::make_shared<const std::vector<uint32_t>>(std::move(image.pixels));
    return kept.pixels;
}

void GdiReportSurfaceTooLarge(int64_t width, int64_t height, int64_t maxPixels, int64_t maxSide) {
    const PictureFiles& kept = *s_pictures;
    if (!kept.pixels || width % kept.width != 0 || height % kept.height != 0) {
        return;  // not the tiles of the picture
    }
    std::string text = kept.path + ": " + std::to_string(kept.width) + " x " +
                       std::to_string(kept.height) + " tiles to " + std::to_string(width) + " x " +
                       std::to_string(height) + " pixels, more than ";
    if (width > maxSide || height > maxSide) {
        text += "the " + std::to_string(maxSide) + " on a side the program can hold";
    } else {
        text += "the " + std::to_string(maxPixels) + " the program can hold";
    }
    PlatformReport(ReportTopic::Picture, text);
}

int GdiPictureDecodes() { return s_pictures->decodes; }
