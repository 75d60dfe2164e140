// SPDX-License-Identifier: MIT
// Win32 layer: the picture file behind a name (picture_name.h): the command line's choice, the
// exact name, or the same name in another case, looked up with POSIX directory calls.
#include "platform/win32/picture_name.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32/gdi_shared.h"

namespace {

struct PictureName {
    std::string file;  // the command line's picture; empty for image.bmp
};

PlatformRecord<PictureName> s_pictureName(PlatformResetOrder::Platform);

bool SameIgnoringAsciiCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

void PlatformSetPictureFile(const char* path) { s_pictureName->file = path ? path : ""; }

void PlatformBeginPictureRead() {
    struct stat named;
    if (!s_pictureName->file.empty()) {
        GdiBeginEarlyRead(s_pictureName->file.c_str());
    } else if (lstat("image.bmp", &named) == 0) {
        GdiBeginEarlyRead("image.bmp");
    }
}

std::string PlatformPictureFileFor(const char* name) {
    if (!s_pictureName->file.empty() && std::strcmp(name, "image.bmp") == 0)
        return s_pictureName->file;
    struct stat named;
    if (lstat(name, &named) == 0 || errno != ENOENT) return name;
    const char* slash = std::strrchr(name, '/');
    const std::string folder = slash ? std::string(name, size_t(slash - name) + 1) : "";
    const char* last = slash ? slash + 1 : name;
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (!directory) return name;
    std::vector<std::string> matches;
    while (const dirent* entry = readdir(directory)) {
        if (SameIgnoringAsciiCase(entry->d_name, last)) matches.push_back(entry->d_name);
    }
    closedir(directory);
    if (matches.empty()) return name;
    // Byte order, so that IMAGE.BMP and Image.bmp side by side give the same choice every run.
    const std::string taken = folder + *std::min_element(matches.begin(), matches.end());
    PlatformReport(ReportTopic::PictureName, std::string(name) +
                                                 ": no file of that name; reading " + taken +
                                                 ", the same name in another case");
    return taken;
}
