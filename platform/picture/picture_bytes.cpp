// SPDX-License-Identifier: MIT
// Picture files on disk: their identity and their bytes, read through POSIX calls so that
// nothing but a regular file within the size limit is read; ReadPictureFile then decodes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <new>

#include "platform/picture/picture_reader.h"

namespace {

bool Refuse(Reason* reason, const char* text) { return ReasonSet(reason, "%s", text); }

// What a path that is not a regular file names, as a reason for not reading it.
const char* PictureNonRegularFileReason(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory, not a file";
    if (S_ISFIFO(mode)) return "a named pipe, not a file";
    if (S_ISSOCK(mode)) return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a file";
    return "not a regular file";
}

PictureFileIdentity PictureIdentityOf(const struct stat& file) {
    PictureFileIdentity identity;
    identity.device = uint64_t(file.st_dev);
    identity.inode = uint64_t(file.st_ino);
    identity.size = int64_t(file.st_size);
    identity.modifiedNs = int64_t(file.st_mtim.tv_sec) * 1000000000 + file.st_mtim.tv_nsec;
    identity.changedNs = int64_t(file.st_ctim.tv_sec) * 1000000000 + file.st_ctim.tv_nsec;
    return identity;
}

}  // namespace

bool PictureIdentifyFile(const char* path, PictureFileIdentity* identity) {
    struct stat named;
    if (!path || stat(path, &named) != 0 || !S_ISREG(named.st_mode)) return false;
    *identity = PictureIdentityOf(named);
    return true;
}

bool ReadPictureBytes(const char* path, std::vector<uint8_t>* into, Reason* reason,
                      const PictureLimits& limits, PictureFileIdentity* identity) {
    into->clear();
    if (!path) return Refuse(reason, "cannot open the file");
    if (PictureCancelled(limits)) return Refuse(reason, "given up");
    // Opening without blocking returns at once for a named pipe with no writer; only a regular
    // file, as the opened descriptor says, is read at all, so a pipe, a device or a directory
    // swapped in under the name can neither hang the caller nor feed it without end.
    const int file = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        struct stat named;
        if (errno == ENXIO && stat(path, &named) == 0) {  // sockets cannot be opened as files
            return Refuse(reason, PictureNonRegularFileReason(named.st_mode));
        }
        // The system's words say which: missing, not allowed, ...
        return ReasonSet(reason, "cannot open the file: %s", std::strerror(errno));
    }
    struct stat opened;
    if (fstat(file, &opened) != 0) {
        close(file);
        return Refuse(reason, "cannot read the file");
    }
    if (!S_ISREG(opened.st_mode)) {
        close(file);
        return Refuse(reason, PictureNonRegularFileReason(opened.st_mode));
    }
    if (opened.st_size < 0 || uint64_t(opened.st_size) > limits.maxFileBytes) {
        close(file);
        return Refuse(reason, "file larger than the limit");
    }
    if (identity) *identity = PictureIdentityOf(opened);
    // Read in place up to the size it had when opened, and one byte more to see whether it
    // has grown since; a file that grows past the cap meanwhile is refused.
    std::vector<uint8_t>& bytes = *into;
    bytes.resize(size_t(opened.st_size) + 1);
    size_t filled = 0;
    bool failed = false;
    for (;;) {
        if (PictureCancelled(limits)) {
            close(file);
            bytes.clear();
            return Refuse(reason, "given up");
        }
        if (filled == bytes.size()) {
            if (bytes.size() > limits.maxFileBytes) break;
            bytes.resize(std::min(limits.maxFileBytes + 1, bytes.size() * 2));
        }
        // In pieces, so that a request to give up is seen within one of them.
        const size_t piece = std::min(bytes.size() - filled, size_t(4) << 20);
        const ssize_t got = ::read(file, bytes.data() + filled, piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        filled += size_t(got);
    }
    close(file);
    if (failed || filled > limits.maxFileBytes) {
        bytes.clear();
        return Refuse(reason, failed ? "cannot read the file" : "file larger than the limit");
    }
    bytes.resize(filled);
    return true;
}

bool ReadPictureFile(const char* path, PictureImage* image, Reason* reason,
                     const PictureLimits& limits, PictureFileIdentity* identity) {
    *image = PictureImage();
    std::vector<uint8_t> bytes;
    try {
        if (!ReadPictureBytes(path, &bytes, reason, limits, identity)) return false;
    } catch (const std::bad_alloc&) {
        // No room for the file's bytes, let alone its pixels.
        PictureFileIdentity opened;
        const int64_t fileBytes = PictureIdentifyFile(path, &opened) ? opened.size : 0;
        return ReasonSet(reason, "%s (%" PRId64 " MB)", kPictureOutOfMemory,
                         (fileBytes + (int64_t(1) << 20) - 1) >> 20);
    }
    PictureLimits disposable = limits;
    disposable.bytesDisposable = true;
    return DecodePicture(bytes.data(), bytes.size(), image, reason, disposable);
}
