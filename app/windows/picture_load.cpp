// SPDX-License-Identifier: MIT
// The Windows program's LoadImageA of its picture file (platform/win32.h routes the program's
// calls here). Without a picture on the command line it is the system's LoadImageA, unchanged.
// With one, that picture stands in for image.bmp: a bitmap is read by the system's LoadImageA,
// any other file by the Windows Imaging Component (PNG, JPEG, GIF's first frame, TIFF) into a
// 32-bit DIB section, under the limits the Linux program keeps (PictureSizeRefusal). A refusal is
// said in a message box, once while the reason stays the same.
#include "app/windows/picture_load.h"

#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/windows/command_line.h"
#include "platform/picture/picture_reader.h"
#include "platform/win32.h"

// The system's own LoadImageA from here on: win32.h routes the program's calls to this file.
#undef LoadImageA

namespace {

struct WindowsPicture {
    std::string file;        // the command line's picture; empty when none was named
    std::string lastReason;  // the refusal last shown; not shown again until another comes
};

WindowsPicture s_picture;

const char kErrorCaption[] = "ERROR";

void ShowError(const std::string& text) {
    MessageBoxA(GetActiveWindow(), text.c_str(), kErrorCaption, MB_ICONEXCLAMATION);
}

// The system's words for an error code, without the line end it puts after them.
std::string SystemMessage(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) message = "error " + std::to_string(code);
    return message;
}

bool Refuse(std::string* reason, const std::string& text) {
    *reason = text;
    return false;
}

// The Linux readers' limits, in their words.
bool WithinLimits(int64_t width, int64_t height, uint64_t fileBytes, std::string* reason) {
    const char* refusal = PictureSizeRefusal(width, height, size_t(fileBytes), PictureLimits());
    return refusal == nullptr || Refuse(reason, refusal);
}

// Whether the file can be read as a picture at all, its size, and whether it starts as a
// bitmap does.
bool OpenAsPicture(const std::string& file, bool* isBitmap, uint64_t* fileBytes,
                   std::string* reason) {
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesA(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return Refuse(reason, "a directory, not a file");
        }
        return Refuse(reason, "cannot open the file: " + SystemMessage(error));
    }
    LARGE_INTEGER size = {};
    char start[2] = {};
    DWORD read = 0;
    const bool sized = GetFileSizeEx(handle, &size) != 0;
    const bool began = ReadFile(handle, start, sizeof(start), &read, nullptr) != 0;
    CloseHandle(handle);
    if (!sized || !began)
        return Refuse(reason, "cannot read the file: " + SystemMessage(GetLastError()));
    if (uint64_t(size.QuadPart) > PictureLimits().maxFileBytes) {
        return Refuse(reason, "file larger than the limit");
    }
    *isBitmap = read == 2 && start[0] == 'B' && start[1] == 'M';
    *fileBytes = uint64_t(size.QuadPart);
    return true;
}

template <typename T>
void Release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Decodes the first frame through WIC into a top-down 32-bit DIB section, the picture's size
// checked before any pixel is decoded; null, with the reason, on refusal.
HBITMAP DecodeWithWic(const std::string& file, uint64_t fileBytes, std::string* reason) {
    // S_OK and S_FALSE each need their CoUninitialize; RPC_E_CHANGED_MODE leaves COM usable
    // as it already was, and not ours to end.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* converted = nullptr;
    HBITMAP bitmap = nullptr;
    UINT width = 0, height = 0;

    std::wstring wide(size_t(MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide.data(), int(wide.size()));

    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) {
        Refuse(reason,
               "the Windows Imaging Component is not available: " + SystemMessage(DWORD(result)));
    } else if (FAILED(factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand,
                                                         &decoder))) {
        Refuse(reason, "not a bitmap file, nor a picture WIC reads (PNG, JPEG, GIF, TIFF)");
    } else if (FAILED(result = decoder->GetFrame(0, &frame)) ||
               FAILED(result = frame->GetSize(&width, &height))) {
        Refuse(reason, "no picture in it: " + SystemMessage(DWORD(result)));
    } else if (WithinLimits(width, height, fileBytes, reason)) {
        result = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR, frame, &converted);
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = LONG(width);
        info.bmiHeader.biHeight = -LONG(height);  // top row first, as WIC gives the rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        if (SUCCEEDED(result)) {
            bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        }
        const UINT stride = width * 4;
        if (FAILED(result)) {
            Refuse(reason, "cannot convert its pixels: " + SystemMessage(DWORD(result)));
        } else if (bitmap == nullptr) {
            Refuse(reason, "no memory for its pixels");
        } else if (FAILED(result = converted->CopyPixels(nullptr, stride, stride * height,
                                                         static_cast<BYTE*>(bits)))) {
            DeleteObject(bitmap);
            bitmap = nullptr;
            Refuse(reason, "cannot decode it: " + SystemMessage(DWORD(result)));
        }
    }
    Release(converted);
    Release(frame);
    Release(decoder);
    Release(factory);
    if (SUCCEEDED(com)) CoUninitialize();
    return bitmap;
}

// The named picture as a DIB section, or null with the reason.
HBITMAP ReadPicture(const std::string& file, UINT flags, std::string* reason) {
    bool isBitmap = false;
    uint64_t fileBytes = 0;
    if (!OpenAsPicture(file, &isBitmap, &fileBytes, reason)) return nullptr;
    if (!isBitmap) return DecodeWithWic(file, fileBytes, reason);
    HBITMAP bitmap =
        static_cast<HBITMAP>(LoadImageA(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, flags));
    if (bitmap == nullptr) {
        Refuse(reason, "a bitmap file Windows cannot read");
        return nullptr;
    }
    BITMAP info = {};
    GetObjectA(bitmap, sizeof(info), &info);
    if (!WithinLimits(info.bmWidth, info.bmHeight, fileBytes, reason)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

}  // namespace

int TakePictureArgument(const char* commandLine) {
    const std::vector<std::string> pictures = SplitCommandLine(commandLine);
    if (pictures.size() > 1) {
        ShowError("one picture at most, not '" + pictures[0] + "' and '" + pictures[1] + "'");
        return 2;
    }
    if (pictures.empty()) return 0;
    const DWORD attributes = GetFileAttributesA(pictures[0].c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShowError("'" + pictures[0] + "' is a folder, not a picture");
        return 2;
    }
    s_picture.file = pictures[0];
    return 0;
}

HANDLE WINAPI BrisvaneLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height,
                                 UINT flags) {
    if (s_picture.file.empty() || type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) == 0 ||
        name == nullptr || lstrcmpiA(name, "image.bmp") != 0) {
        return LoadImageA(instance, name, type, width, height, flags);
    }
    std::string reason;
    HBITMAP bitmap = ReadPicture(s_picture.file, flags, &reason);
    if (bitmap != nullptr) {
        s_picture.lastReason.clear();
        return bitmap;
    }
    const std::string text = s_picture.file + ": " + reason;
    if (text != s_picture.lastReason) {
        s_picture.lastReason = text;
        ShowError(text);
    }
    return nullptr;
}
