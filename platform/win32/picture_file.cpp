// SPDX-License-Identifier: MIT
// Win32 layer: the picture files behind LoadImageA: a file is read and decoded on a worker thread
// while the caller's thread keeps the window answering and gives the read up as soon as the program
// is asked to end. The last read is kept with its file's identity, a refusal as well as a good
// read, so loading the same unchanged file again (at every rebuild of the surfaces) decodes
// nothing; a surface too large for the tiles of that picture is reported in its name.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/picture/picture_reader.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/reason.h"
#include "platform/win32/gdi_shared.h"

namespace {

// A checksum of the pixels that any change to them alters but by the rarest chance: four
// lanes of multiply and rotate, each word mixed with its place.
uint64_t PixelChecksum(const std::vector<uint32_t>& pixels) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    uint64_t lanes[4] = {1, 2, 3, 4};
    const size_t count = pixels.size();
    const uint32_t* data = pixels.data();
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        for (int lane = 0; lane < 4; ++lane) {
            const uint64_t word = uint64_t(data[i + 2 * lane]) << 32 | data[i + 2 * lane + 1];
            uint64_t mixed = (lanes[lane] ^ word ^ i) * kMultiplier;
            lanes[lane] = mixed << 31 | mixed >> 33;
        }
    }
    uint64_t sum = count;
    for (; i < count; ++i) {
        sum = (sum ^ data[i] ^ (uint64_t(i) << 32)) * kMultiplier;
    }
    for (uint64_t lane : lanes) {
        sum = (sum ^ lane) * kMultiplier;
        sum ^= sum >> 29;
    }
    return sum;
}

// Longer than the file system's timestamp tick on any kernel configuration.
constexpr int64_t kTimestampTickNs = 50000000;
// How often the waiting thread gathers the window's events and looks for a request to end.
constexpr auto kWaitSlice = std::chrono::milliseconds(5);
// How long a given-up read has to end before the caller stops waiting for it; a decoder that
// cannot be interrupted (the SDL2_image formats) finishes on its own, unwatched.
constexpr auto kGiveUpGrace = std::chrono::milliseconds(150);

struct PictureFiles {
    std::string path;       // as LoadImageA was given it
    bool reusable = false;  // the file's times are far enough behind its read to be trusted
    PictureFileIdentity identity;
    int width = 0, height = 0;
    // Null: refused (or nothing kept). Writable here alone: everyone else is handed them const,
    // and only the lending below moves them out.
    std::shared_ptr<std::vector<uint32_t>> pixels;
    int decodes = 0;  // files read to the end (shown or refused) since the reset
    // The pixels are a bitmap's own for now (GdiLendPicture), and their checksum when lent.
    bool lent = false;
    uint64_t lentChecksum = 0;
};

PlatformRecord<PictureFiles> s_pictures(PlatformResetOrder::Gdi);

// One read on the worker thread. Shared by both threads, so that a read the caller stopped
// waiting for can still finish into it.
struct PictureJob {
    std::string path;
    std::atomic<bool> cancel{false};
    PictureLimits limits;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;  // under lock; the fields below are the worker's until it is set
    bool read = false;
    PictureImage image;
    Reason reason;
    PictureFileIdentity identity;
};

void RunPictureJob(const std::shared_ptr<PictureJob>& job) {
    bool read = false;
    try {
        read = ReadPictureFile(job->path.c_str(), &job->image, &job->reason, job->limits,
                               &job->identity);
    } catch (...) {
        // The readers turn what they can into a reason; nothing may leave the thread.
        job->image = PictureImage();
        ReasonSet(&job->reason, "%s", "cannot read the picture");
    }
    std::lock_guard<std::mutex> held(job->lock);
    job->read = read;
    job->done = true;
    job->finished.notify_all();
}

// Starts the read on a worker thread of its own, which the job outlives: nothing waits to join
// it, so a read still under way when the program ends is simply left. Without a thread to be
// had the read is done here.
std::shared_ptr<PictureJob> StartPictureJob(const std::string& path) {
    auto job = std::make_shared<PictureJob>();
    job->path = path;
    job->limits.cancel = &job->cancel;
    try {
        std::thread(RunPictureJob, job).detach();
    } catch (...) {
        RunPictureJob(job);
    }
    return job;
}

// Waits for the read, gathering the window's events meanwhile; false without a word when the
// program was asked to end first (the read is then told to give up).
bool WaitForPictureJob(const std::shared_ptr<PictureJob>& job) {
    std::unique_lock<std::mutex> held(job->lock);
    while (!job->finished.wait_for(held, kWaitSlice, [&] { return job->done; })) {
        held.unlock();
        PlatformGatherNative();
        const bool ending = PlatformEnding();
        held.lock();
        if (ending) {
            job->cancel.store(true, std::memory_order_relaxed);
            job->finished.wait_for(held, kGiveUpGrace, [&] { return job->done; });
            return false;
        }
    }
    return true;
}

// The read begun at process start (GdiBeginEarlyRead), until LoadImageA takes it or a reset.
struct EarlyRead {
    std::string path;
    std::shared_ptr<PictureJob> job;
    int64_t startNs = 0;
};

PlatformRecord<EarlyRead> s_earlyRead(PlatformResetOrder::Gdi);

int64_t RealTimeNs() {
    timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    return int64_t(clock.tv_sec) * 1000000000 + clock.tv_nsec;
}

// The report line for a refusal: the reader's reason after the file's name, or the memory the
// picture needed with the name in its place.
std::string PictureRefusalLine(const std::string& path, const std::string& reason) {
    const std::string memory = kPictureOutOfMemory;
    if (reason.compare(0, memory.size(), memory) == 0) {
        return memory + " " + path + reason.substr(memory.size());
    }
    return path + ": " + (reason.empty() ? "no picture in it" : reason);
}

}  // namespace

std::shared_ptr<const std::vector<uint32_t>> GdiReadPicture(const char* path, int* width,
                                                            int* height) {
    PictureFiles& kept = *s_pictures;
    if (PlatformEnding()) {
        return nullptr;  // the program is ending: nothing is to be shown any more
    }
    PictureFileIdentity now;
    if (kept.reusable && !kept.lent && kept.path == path && PictureIdentifyFile(path, &now) &&
        now == kept.identity) {
        // Already reported when refused; the report stays as it was.
        if (!kept.pixels) return nullptr;
        *width = kept.width;
        *height = kept.height;
        return kept.pixels;
    }
    kept = PictureFiles{"", false, {}, 0, 0, nullptr, kept.decodes};  // the old pixels go first
    // The read begun at start is taken when it is of this file and the file is still the one
    // it read (the identity a kept read is checked by); otherwise it goes, and the file is read.
    EarlyRead early = std::move(*s_earlyRead);
    *s_earlyRead = EarlyRead();
    std::shared_ptr<PictureJob> job;
    int64_t readStartNs = RealTimeNs();
    if (early.job && early.path == path) {
        if (!WaitForPictureJob(early.job)) {
            return nullptr;
        }
        if (early.job->read && PictureIdentifyFile(path, &now) && now == early.job->identity) {
            job = std::move(early.job);
            readStartNs = early.startNs;
        } else {
            ++kept.decodes;  // read to the end, and of no use
        }
    }
    early = EarlyRead();  // a read not taken frees its pixels before the next read
    if (!job) {
        job = StartPictureJob(path);
        if (!WaitForPictureJob(job)) {
            return nullptr;  // given up because the program is ending: no fault of the file
        }
    }
    // The file system stamps times from a clock that moves in ticks of a few milliseconds, so
    // a file changed within a tick of being read could be changed again without its times
    // moving on: such a read is not reused.
    kept.identity = job->identity;
    const int64_t changed = std::max(kept.identity.modifiedNs, kept.identity.changedNs);
    kept.reusable = kept.identity.inode != 0 && changed < readStartNs - kTimestampTickNs;
    kept.path = path;
    ++kept.decodes;
    PictureImage& image = job->image;
    if (!job->read || image.width <= 0 || image.height <= 0) {
        if (PlatformEnding()) return nullptr;  // a read given up is no fault of the file
        PlatformReport(ReportTopic::Picture, PictureRefusalLine(path, job->reason.text));
        return nullptr;
    }
    PlatformReportResolved(ReportTopic::Picture);
    kept.width = *width = image.width;
    kept.height = *height = image.height;
    kept.pixels = std::make_shared<std::vector<uint32_t>>(std::move(image.pixels));
    return kept.pixels;
}

bool GdiLendPicture(const std::shared_ptr<const std::vector<uint32_t>>& pixels,
                    std::vector<uint32_t>* into) {
    PictureFiles& kept = *s_pictures;
    // The kept read's reference and the caller's: with no third (a run of tiles, a surface
    // showing them, another bitmap), no one else sees them go.
    if (!pixels || kept.pixels != pixels || pixels.use_count() != 2) {
        return false;
    }
    kept.lent = true;
    kept.lentChecksum = PixelChecksum(*kept.pixels);
    *into = std::move(*kept.pixels);
    kept.pixels.reset();
    return true;
}

std::shared_ptr<const std::vector<uint32_t>> GdiReturnPicture(std::vector<uint32_t> pixels) {
    PictureFiles& kept = *s_pictures;
    auto returned = std::make_shared<std::vector<uint32_t>>(std::move(pixels));
    if (!kept.lent) {
        return returned;
    }
    kept.lent = false;
    if (returned->size() == size_t(kept.width) * size_t(kept.height) &&
        PixelChecksum(*returned) == kept.lentChecksum) {
        kept.pixels = returned;
    }
    return returned;
}

void GdiBeginEarlyRead(const char* path) {
    if (!path) {
        return;
    }
    s_earlyRead->path = path;
    s_earlyRead->startNs = RealTimeNs();
    s_earlyRead->job = StartPictureJob(path);
}

void GdiReportSurfaceTooLarge(int64_t width, int64_t height, int64_t maxPixels, int64_t maxSide) {
    const PictureFiles& kept = *s_pictures;
    if ((!kept.pixels && !kept.lent) || kept.width <= 0 || width % kept.width != 0 ||
        height % kept.height != 0) {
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
