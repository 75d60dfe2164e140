// SPDX-License-Identifier: MIT
// The WIC read of a picture on a worker thread (wic_picture.h). COM, WIC and GDI's DIB sections
// from the system; the limits from the Linux readers' picture_reader.h.
#include "app/windows/wic_picture.h"

#include <wincodec.h>

#include "platform/picture/picture_reader.h"

namespace {

// How much of the picture one CopyPixels call decodes: small enough that a given-up read stops
// soon, large enough that the calls cost nothing beside the decoding.
constexpr uint64_t kBandBytes = uint64_t(4) << 20;
// How long a given-up read has to end before the program goes on without it; a decoder that
// cannot be interrupted (WIC decodes some formats whole in one call) finishes on its own.
constexpr DWORD kGiveUpGraceMs = 150;

// One read, shared by the window's thread and the worker; whichever lets go last frees it.
struct WicJob {
    std::wstring file;
    uint64_t fileBytes = 0;
    volatile LONG cancel = 0;  // set by the window's thread, looked at between bands
    HBITMAP bitmap = nullptr;  // the worker's until it has ended
    std::string reason;
    volatile LONG holders = 2;
};

void LetGo(WicJob* job) {
    if (InterlockedDecrement(&job->holders) != 0) return;
    if (job->bitmap != nullptr) DeleteObject(job->bitmap);
    delete job;
}

template <typename T>
void Release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// The system's words for an HRESULT, without the line end it puts after them.
std::string SystemMessage(HRESULT code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(code), 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    if (message.empty()) message = "error " + std::to_string(unsigned(code));
    return message;
}

// The section's depth for a frame: 8 bits of grey or 24 of colour where the frame has them
// already, so that no pixel takes more memory than the file's own colours need; 32 for any
// other format, which every converter of WIC's writes.
WORD SectionBits(IWICBitmapFrameDecode* frame) {
    WICPixelFormatGUID format = {};
    if (FAILED(frame->GetPixelFormat(&format))) return 32;
    if (IsEqualGUID(format, GUID_WICPixelFormat8bppGray)) return 8;
    return IsEqualGUID(format, GUID_WICPixelFormat24bppBGR) ? 24 : 32;
}

const GUID& SectionFormat(WORD depth) {
    if (depth == 8) return GUID_WICPixelFormat8bppGray;
    return depth == 24 ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGR;
}

// A DIB header for a top-down section of that depth; an 8-bit one gets the 256 greys.
struct SectionInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

void DescribeSection(SectionInfo* info, UINT width, UINT height, WORD depth) {
    *info = SectionInfo{};
    info->header.biSize = sizeof(BITMAPINFOHEADER);
    info->header.biWidth = LONG(width);
    info->header.biHeight = -LONG(height);  // top row first, as WIC gives the rows
    info->header.biPlanes = 1;
    info->header.biBitCount = depth;
    info->header.biCompression = BI_RGB;
    if (depth != 8) return;
    info->header.biClrUsed = 256;
    for (int grey = 0; grey < 256; ++grey) {
        info->colours[grey] = RGBQUAD{BYTE(grey), BYTE(grey), BYTE(grey), 0};
    }
}

UINT SectionStride(UINT width, WORD bits) { return (width * (bits / 8) + 3) & ~3u; }

// Copies the converted frame into the section band by band, stopping at a cancel.
HRESULT CopyInBands(WicJob* job, IWICBitmapSource* source, UINT width, UINT height, WORD depth,
                    BYTE* bits) {
    const UINT stride = SectionStride(width, depth);
    const UINT rowsPerBand = UINT(kBandBytes / stride > 0 ? kBandBytes / stride : 1);
    for (UINT top = 0; top < height; top += rowsPerBand) {
        if (job->cancel != 0) return E_ABORT;
        const UINT rows = height - top < rowsPerBand ? height - top : rowsPerBand;
        const WICRect band = {0, INT(top), INT(width), INT(rows)};
        const HRESULT result =
            source->CopyPixels(&band, stride, stride * rows, bits + size_t(top) * stride);
        if (FAILED(result)) return result;
    }
    return S_OK;
}

// The frame's pixels into a new section, its size within the limits; the reason when not.
void DecodeFrame(WicJob* job, IWICBitmapFrameDecode* frame) {
    UINT width = 0, height = 0;
    HRESULT result = frame->GetSize(&width, &height);
    if (FAILED(result)) {
        job->reason = "no picture in it: " + SystemMessage(result);
        return;
    }
    if (const char* refusal =
            PictureSizeRefusal(width, height, size_t(job->fileBytes), PictureLimits())) {
        job->reason = refusal;
        return;
    }
    const WORD depth = SectionBits(frame);
    IWICBitmapSource* converted = nullptr;
    result = WICConvertBitmapSource(SectionFormat(depth), frame, &converted);
    if (FAILED(result)) {
        job->reason = "cannot convert its pixels: " + SystemMessage(result);
        return;
    }
    SectionInfo info;
    DescribeSection(&info, width, height, depth);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    if (bitmap == nullptr) {
        const uint64_t megabytes =
            (uint64_t(SectionStride(width, depth)) * height + (1 << 20) - 1) >> 20;
        job->reason = std::string(kPictureOutOfMemory) + " (" + std::to_string(megabytes) + " MB)";
    } else if (FAILED(result = CopyInBands(job, converted, width, height, depth,
                                           static_cast<BYTE*>(bits)))) {
        DeleteObject(bitmap);
        job->reason = result == E_ABORT ? "given up" : "cannot decode it: " + SystemMessage(result);
    } else {
        job->bitmap = bitmap;
    }
    Release(converted);
}

// The decode itself, on the worker thread.
void Decode(WicJob* job) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) {
        job->reason = "the Windows Imaging Component is not available: " + SystemMessage(result);
    } else if (FAILED(factory->CreateDecoderFromFilename(job->file.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand,
                                                         &decoder))) {
        job->reason = "not a bitmap file, nor a picture WIC reads (PNG, JPEG, GIF, TIFF)";
    } else if (FAILED(result = decoder->GetFrame(0, &frame))) {
        job->reason = "no picture in it: " + SystemMessage(result);
    } else {
        DecodeFrame(job, frame);
    }
    Release(frame);
    Release(decoder);
    Release(factory);
    if (SUCCEEDED(com)) CoUninitialize();
}

DWORD WINAPI RunJob(LPVOID parameter) {
    WicJob* job = static_cast<WicJob*>(parameter);
    Decode(job);
    LetGo(job);
    return 0;
}

// Whether the program has been asked to end: a close or the quit message seen by this thread,
// posted or sent. Once it has, no read begins, and a read under way is given up: the
// notifications a closing window gets would otherwise start another. (Destroyed windows do not
// count: the system makes and destroys windows of its own on this thread.)
struct EndWatch {
    HHOOK posted = nullptr;  // WH_GETMESSAGE: what the message loops take from the queue
    HHOOK sent = nullptr;    // WH_CALLWNDPROC: what is sent to the window procedure
    bool ending = false;
};

EndWatch s_end;

void NoteEnd(UINT message) {
    if (message == WM_CLOSE || message == WM_QUIT) s_end.ending = true;
}

LRESULT CALLBACK WatchPosted(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) NoteEnd(reinterpret_cast<MSG*>(lParam)->message);
    return CallNextHookEx(s_end.posted, code, wParam, lParam);
}

LRESULT CALLBACK WatchSent(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) NoteEnd(reinterpret_cast<CWPSTRUCT*>(lParam)->message);
    return CallNextHookEx(s_end.sent, code, wParam, lParam);
}

// What in the queue asks the program to end before the window procedure has seen it: Escape,
// which the main loop turns into a close, as well as the close and quit messages themselves.
bool AsksToEnd(const MSG& msg) {
    return msg.message == WM_QUIT || msg.message == WM_CLOSE ||
           (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) ||
           (msg.message == WM_SYSCOMMAND && (msg.wParam & 0xFFF0) == SC_CLOSE);
}

// Hands the messages waiting now to the window procedure, as the main loop would; false once
// the program is to end. A request to end is put back for the main loop, which ends it.
bool AnswerMessages() {
    MSG msg = {};
    while (!s_end.ending && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0) {
        if (AsksToEnd(msg)) {
            s_end.ending = true;
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));
            } else {
                PostMessageA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
            }
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return !s_end.ending;
}

}  // namespace

void WatchForTheEnd() {
    if (s_end.posted != nullptr) return;
    s_end.posted = SetWindowsHookExA(WH_GETMESSAGE, WatchPosted, nullptr, GetCurrentThreadId());
    s_end.sent = SetWindowsHookExA(WH_CALLWNDPROC, WatchSent, nullptr, GetCurrentThreadId());
}

HBITMAP ReadWithWic(const std::wstring& file, uint64_t fileBytes, std::string* reason,
                    bool* ended) {
    *ended = s_end.ending;
    if (*ended) return nullptr;
    WicJob* job = new WicJob;
    job->file = file;
    job->fileBytes = fileBytes;
    HANDLE thread = CreateThread(nullptr, 0, RunJob, job, 0, nullptr);
    if (thread == nullptr) {
        RunJob(job);  // no thread to be had: read here, unanswering, as before
    } else {
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) !=
               WAIT_OBJECT_0) {
            if (!AnswerMessages()) {
                InterlockedExchange(&job->cancel, 1);
                WaitForSingleObject(thread, kGiveUpGraceMs);
                *ended = true;
                break;
            }
        }
        CloseHandle(thread);
    }
    HBITMAP bitmap = nullptr;
    if (!*ended) {
        bitmap = job->bitmap;
        job->bitmap = nullptr;
        *reason = job->reason;
    }
    LetGo(job);
    return bitmap;
}
