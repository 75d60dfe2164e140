// SPDX-License-Identifier: MIT
// The WIC read of a picture on a worker thread (wic_picture.h). COM, WIC and GDI's DIB sections
// from the system; the limits from the Linux readers' picture_reader.h.
#include "app/windows/wic_picture.h"

#include <wincodec.h>

#include "app/windows/command_line.h"
#include "platform/picture/picture_reader.h"

namespace {

// How much of the picture one CopyPixels call decodes: small enough that a given-up read stops
// soon, large enough that the calls cost nothing beside the decoding.
constexpr uint64_t kBandBytes = uint64_t(4) << 20;
// How often the window's thread looks at its messages while it waits for the read.
constexpr DWORD kWaitSliceMs = 20;

// One read, shared by the window's thread and the worker; whichever lets go last frees it.
struct WicJob {
    std::wstring file;
    uint64_t fileBytes = 0;
    volatile LONG cancel = 0;  // set by the window's thread, looked at between bands
    HBITMAP bitmap = nullptr;  // the worker's until it has ended, with the pixels under it
    WicPixels pixels;
    std::string reason;
    volatile LONG holders = 2;
};

void LetGo(WicJob* job) {
    if (InterlockedDecrement(&job->holders) != 0) return;
    if (job->bitmap != nullptr) DeleteObject(job->bitmap);
    ReleasePixels(&job->pixels);
    delete job;
}

template <typename T>
void Release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// The sections are 32-bit, as the surfaces they are drawn into are: a section of another depth
// takes less memory but costs a converted copy of the whole picture when it is drawn.
constexpr UINT kSectionBytesPerPixel = 4;

void DescribeSection(SectionInfo* info, UINT width, UINT height) {
    *info = SectionInfo{};
    info->header.biSize = sizeof(BITMAPINFOHEADER);
    info->header.biWidth = LONG(width);
    info->header.biHeight = -LONG(height);  // top row first, as WIC gives the rows
    info->header.biPlanes = 1;
    info->header.biBitCount = WORD(kSectionBytesPerPixel * 8);
    info->header.biCompression = BI_RGB;
}

// Copies the converted frame into the section band by band, stopping at a cancel.
HRESULT CopyInBands(WicJob* job, IWICBitmapSource* source, UINT width, UINT height, BYTE* bits) {
    const UINT stride = width * kSectionBytesPerPixel;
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
        job->reason = "no picture in it: " + SystemMessage(DWORD(result));
        return;
    }
    if (const char* refusal =
            PictureSizeRefusal(width, height, size_t(job->fileBytes), PictureLimits())) {
        job->reason = refusal;
        return;
    }
    IWICBitmapSource* converted = nullptr;
    result = WICConvertBitmapSource(GUID_WICPixelFormat32bppBGR, frame, &converted);
    if (FAILED(result)) {
        job->reason = "cannot convert its pixels: " + SystemMessage(DWORD(result));
        return;
    }
    WicPixels& pixels = job->pixels;
    DescribeSection(&pixels.info, width, height);
    const uint64_t bytes = uint64_t(width) * kSectionBytesPerPixel * height;
    pixels.memory = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                       DWORD(bytes >> 32), DWORD(bytes), nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = nullptr;
    if (pixels.memory != nullptr) {
        bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&pixels.info),
                                  DIB_RGB_COLORS, &bits, pixels.memory, 0);
    }
    if (bitmap == nullptr) {
        ReleasePixels(&pixels);
        const uint64_t megabytes = (bytes + (1 << 20) - 1) >> 20;
        job->reason = std::string(kPictureOutOfMemory) + " (" + std::to_string(megabytes) + " MB)";
    } else if (FAILED(result =
                          CopyInBands(job, converted, width, height, static_cast<BYTE*>(bits)))) {
        DeleteObject(bitmap);
        ReleasePixels(&pixels);
        job->reason =
            result == E_ABORT ? "given up" : "cannot decode it: " + SystemMessage(DWORD(result));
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
        job->reason =
            "the Windows Imaging Component is not available: " + SystemMessage(DWORD(result));
    } else if (FAILED(factory->CreateDecoderFromFilename(job->file.c_str(), nullptr, GENERIC_READ,
                                                         WICDecodeMetadataCacheOnDemand,
                                                         &decoder))) {
        job->reason = "not a bitmap file, nor a picture WIC reads (PNG, JPEG, GIF, TIFF)";
    } else if (FAILED(result = decoder->GetFrame(0, &frame))) {
        job->reason = "no picture in it: " + SystemMessage(DWORD(result));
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

HBITMAP SectionOver(const WicPixels& pixels) {
    if (pixels.memory == nullptr) return nullptr;
    void* bits = nullptr;
    return CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&pixels.info),
                            DIB_RGB_COLORS, &bits, pixels.memory, 0);
}

void ReleasePixels(WicPixels* pixels) {
    if (pixels->memory != nullptr) CloseHandle(pixels->memory);
    *pixels = WicPixels{};
}

bool ProgramEnding() { return s_end.ending; }

void WatchForTheEnd() {
    if (s_end.posted != nullptr) return;
    s_end.posted = SetWindowsHookExA(WH_GETMESSAGE, WatchPosted, nullptr, GetCurrentThreadId());
    s_end.sent = SetWindowsHookExA(WH_CALLWNDPROC, WatchSent, nullptr, GetCurrentThreadId());
}

HBITMAP ReadWithWic(const std::wstring& file, uint64_t fileBytes, WicPixels* pixels,
                    std::string* reason, bool* ended) {
    *ended = s_end.ending;
    if (*ended) return nullptr;
    WicJob* job = new WicJob;
    job->file = file;
    job->fileBytes = fileBytes;
    HANDLE thread = CreateThread(nullptr, 0, RunJob, job, 0, nullptr);
    if (thread == nullptr) {
        RunJob(job);  // no thread to be had: read here, unanswering, as before
    } else {
        // Woken by any message waiting, seen before or not, and every slice in any case: input
        // that came while the window was being activated may already count as seen.
        while (MsgWaitForMultipleObjectsEx(1, &thread, kWaitSliceMs, QS_ALLINPUT,
                                           MWMO_INPUTAVAILABLE) != WAIT_OBJECT_0) {
            if (!AnswerMessages()) {
                // The program ends: the worker stops at its next band, or with the process where
                // WIC decodes the whole picture in one call, and is not waited for.
                InterlockedExchange(&job->cancel, 1);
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
        *pixels = job->pixels;
        job->pixels = WicPixels{};
        *reason = job->reason;
    }
    LetGo(job);
    return bitmap;
}
