// SPDX-License-Identifier: MIT
// The Windows program's LoadImageA of its picture file (platform/win32.h routes the program's
// calls here). Without a picture on the command line it is the system's LoadImageA, unchanged.
// With one, that picture stands in for image.bmp: a bitmap is read by the system's LoadImageW,
// any other file by the Windows Imaging Component (wic_picture.h), under the limits the Linux
// program keeps. The file's header is checked against them before any decoder sees it; a
// refusal is said in a message box once, and a refusal or WIC's pixels are kept while the file
// stays the same, so that the window shown again does not read it again.
#include "app/windows/picture_load.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/windows/command_line.h"
#include "app/windows/wic_picture.h"
#include "platform/picture/picture_reader.h"
#include "platform/win32.h"

// The system's own LoadImageA from here on: win32.h routes the program's calls to this file.
#undef LoadImageA

namespace {

// What tells one version of a file from another: a file replaced under its name, or written
// again, differs in at least one of these.
struct FileIdentity {
    DWORD volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    uint64_t written = 0;  // last write time, 100 ns ticks
    bool operator==(const FileIdentity&) const = default;
};

struct WindowsPicture {
    std::wstring file;         // the command line's picture; empty when none was named
    bool reading = false;      // a read is under way and answering the window's messages
    bool refusalKept = false;  // the last read was refused, and the file is still that one
    FileIdentity refusedFile;  // the file as it was when refused
    WicPixels kept;            // the last picture WIC read, while the file stays the same
    FileIdentity keptFile;     // the file as it was when read
    std::wstring lastReport;   // the refusal last shown; not shown again until another comes
};

WindowsPicture s_picture;

// A write this close behind the read may not have moved the file's time yet: such a refusal is
// not kept, so the next activation reads the file again.
constexpr uint64_t kWriteTimeTicks = 20000000;  // 2 s

void ShowError(const std::wstring& text) {
    MessageBoxW(GetActiveWindow(), text.c_str(), L"ERROR", MB_ICONEXCLAMATION);
}

bool Refuse(std::string* reason, const std::string& text) {
    *reason = text;
    return false;
}

uint64_t Ticks(FILETIME time) { return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime; }

// The opened file's size, identity and first bytes as far as the limits look: the whole file
// mapped, so that a JPEG's scans can be counted, or only its start where it cannot be mapped.
struct OpenedPicture {
    FileIdentity identity;
    uint64_t bytes = 0;
    bool isBitmap = false;
    uint64_t writtenAgo = 0;  // ticks from the last write to the open
};

// The header's checks: the size it gives and, for a JPEG, the scans it holds.
bool WithinLimits(const uint8_t* data, size_t size, uint64_t fileBytes, std::string* reason) {
    const PictureLimits limits;
    int64_t width = 0, height = 0;
    if (PeekPictureSize(data, size, &width, &height)) {
        if (const char* refusal = PictureSizeRefusal(width, height, size_t(fileBytes), limits)) {
            return Refuse(reason, refusal);
        }
    }
    const size_t scans = CountJpegScans(data, size, limits.maxJpegScans);
    if (const char* refusal = JpegScanRefusal(scans, limits)) return Refuse(reason, refusal);
    return true;
}

bool CheckFile(HANDLE handle, OpenedPicture* opened, std::string* reason) {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileInformationByHandle(handle, &information) == 0) {
        return Refuse(reason, "cannot read the file: " + SystemMessage(GetLastError()));
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return Refuse(reason, "a directory, not a file");
    }
    opened->bytes = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    opened->identity = {information.dwVolumeSerialNumber,
                        uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow,
                        opened->bytes, Ticks(information.ftLastWriteTime)};
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    opened->writtenAgo =
        Ticks(now) > opened->identity.written ? Ticks(now) - opened->identity.written : 0;
    if (opened->bytes > PictureLimits().maxFileBytes) {
        return Refuse(reason, "file larger than the limit");
    }
    if (opened->bytes == 0) return Refuse(reason, "an empty file");

    HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    bool within = true;
    if (view != nullptr) {
        const auto* data = static_cast<const uint8_t*>(view);
        opened->isBitmap = opened->bytes >= 2 && data[0] == 'B' && data[1] == 'M';
        within =
            opened->isBitmap || WithinLimits(data, size_t(opened->bytes), opened->bytes, reason);
        UnmapViewOfFile(view);
    } else {
        // No room to map it (a 32-bit process): its start still gives the size.
        std::vector<uint8_t> start(size_t(opened->bytes < (1u << 20) ? opened->bytes : 1u << 20));
        DWORD read = 0;
        if (ReadFile(handle, start.data(), DWORD(start.size()), &read, nullptr) == 0) {
            within = Refuse(reason, "cannot read the file: " + SystemMessage(GetLastError()));
        } else {
            opened->isBitmap = read >= 2 && start[0] == 'B' && start[1] == 'M';
            within = opened->isBitmap || WithinLimits(start.data(), read, opened->bytes, reason);
        }
    }
    if (mapping != nullptr) CloseHandle(mapping);
    return within;
}

// The named picture as a DIB section, or null with the reason (none when the program was asked
// to end during the read, or the refusal was kept).
HBITMAP ReadPicture(UINT flags, std::string* reason, bool* reported) {
    WindowsPicture& picture = s_picture;
    OpenedPicture opened;
    HANDLE handle = CreateFileW(picture.file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        picture.refusalKept = false;
        Refuse(reason, "cannot open the file: " + SystemMessage(GetLastError()));
        return nullptr;
    }
    const bool checked = CheckFile(handle, &opened, reason);
    CloseHandle(handle);
    if (picture.kept.memory != nullptr && checked && opened.identity == picture.keptFile) {
        if (HBITMAP again = SectionOver(picture.kept)) return again;
    }
    ReleasePixels(&picture.kept);  // the old pixels go before the new ones are read
    if (picture.refusalKept && opened.identity == picture.refusedFile) {
        *reported = true;  // refused before, and said so then
        return nullptr;
    }
    picture.refusalKept = false;
    HBITMAP bitmap = nullptr;
    bool ended = false;
    if (!checked) {
        // Refused by the header alone.
    } else if (!opened.isBitmap) {
        bitmap = ReadWithWic(picture.file, opened.bytes, &picture.kept, reason, &ended);
        if (opened.writtenAgo > kWriteTimeTicks) {
            picture.keptFile = opened.identity;
        } else {
            ReleasePixels(&picture.kept);  // too fresh to be told from a write still to come
        }
    } else {
        bitmap = static_cast<HBITMAP>(
            LoadImageW(nullptr, picture.file.c_str(), IMAGE_BITMAP, 0, 0, flags));
        BITMAP info = {};
        if (bitmap == nullptr) {
            Refuse(reason, "a bitmap file Windows cannot read");
        } else if (GetObjectA(bitmap, sizeof(info), &info) != 0) {
            if (const char* refusal = PictureSizeRefusal(info.bmWidth, info.bmHeight,
                                                         size_t(opened.bytes), PictureLimits())) {
                DeleteObject(bitmap);
                bitmap = nullptr;
                Refuse(reason, refusal);
            }
        }
    }
    if (ended) {
        *reported = true;  // nothing to say: the program is ending
    } else if (bitmap == nullptr && opened.writtenAgo > kWriteTimeTicks) {
        picture.refusalKept = true;
        picture.refusedFile = opened.identity;
    }
    return bitmap;
}

}  // namespace

int TakePictureArgument(const std::vector<std::wstring>& arguments) {
    if (arguments.size() > 1) {
        ShowError(L"one picture at most, not '" + arguments[0] + L"' and '" + arguments[1] + L"'");
        return 2;
    }
    if (arguments.empty()) return 0;
    const DWORD attributes = GetFileAttributesW(arguments[0].c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShowError(L"'" + arguments[0] + L"' is a folder, not a picture");
        return 2;
    }
    s_picture.file = arguments[0];
    WatchForTheEnd();
    return 0;
}

HANDLE WINAPI BrisvaneLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height,
                                 UINT flags) {
    WindowsPicture& picture = s_picture;
    if (picture.file.empty() || type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) == 0 ||
        name == nullptr || lstrcmpiA(name, "image.bmp") != 0) {
        return LoadImageA(instance, name, type, width, height, flags);
    }
    // Asked again by a message answered while the read waits: that read is the one to have.
    // Asked while the window closes: nothing is to be shown any more.
    if (picture.reading || ProgramEnding()) return nullptr;
    picture.reading = true;
    std::string reason;
    bool reported = false;
    HBITMAP bitmap = ReadPicture(flags, &reason, &reported);
    picture.reading = false;
    if (bitmap != nullptr) {
        picture.lastReport.clear();
        return bitmap;
    }
    if (reported) return nullptr;
    const std::wstring text = picture.file + L": " + WideText(reason);
    if (text != picture.lastReport) {
        picture.lastReport = text;
        ShowError(text);
    }
    return nullptr;
}
