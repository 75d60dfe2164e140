// SPDX-License-Identifier: MIT
// The window, message, dialog, kernel and GDI operations the program calls, spelled as the
// system spells them. On Windows this is the system's own <windows.h>; elsewhere the Linux
// platform layer in this folder provides every declaration below.
#pragma once

#ifdef _WIN32
#include <windows.h>

// The program's LoadImageA of its picture file, in the Windows build: the picture named on the
// command line for image.bmp, and the formats the Windows Imaging Component reads besides
// bitmaps, as on Linux (app/windows/picture_load.cpp). Without a picture named it is the
// system's LoadImageA.
HANDLE WINAPI BrisvaneLoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height,
                                 UINT flags);
#define LoadImageA BrisvaneLoadImageA
#else

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

// ---- Basic types -------------------------------------------------------------------------

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
typedef unsigned short ATOM;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef DWORD COLORREF;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef int64_t LONGLONG;
typedef wchar_t WCHAR;
typedef const WCHAR* LPCWSTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are distinct pointer types, so one kind cannot be passed where another is meant.
typedef void* HANDLE;
typedef void* HGDIOBJ;
#define BRISVANE_DECLARE_HANDLE(name) \
    struct name##__ {                 \
        int unused;                   \
    };                                \
    typedef struct name##__* name
BRISVANE_DECLARE_HANDLE(HWND);
BRISVANE_DECLARE_HANDLE(HINSTANCE);
BRISVANE_DECLARE_HANDLE(HDC);
BRISVANE_DECLARE_HANDLE(HBITMAP);
BRISVANE_DECLARE_HANDLE(HFONT);
BRISVANE_DECLARE_HANDLE(HBRUSH);
BRISVANE_DECLARE_HANDLE(HICON);
BRISVANE_DECLARE_HANDLE(HMENU);
#undef BRISVANE_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID* LPGUID;

// The base of every interface: reference counting as COM has it.
struct IUnknown {
    virtual HRESULT QueryInterface(const GUID& riid, void** object) = 0;
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

#define S_OK ((HRESULT)0)
#define E_NOINTERFACE ((HRESULT)0x80004002)
#define E_FAIL ((HRESULT)0x80004005)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// ---- Windows and messages -------------------------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// What WM_CREATE's lParam points to: the arguments the window is being created with.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

#define CS_CLASSDC 0x0040

// A caption, a system menu, a sizing frame and both boxes: an ordinary top-level window.
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_VISIBLE 0x10000000L

#define SW_HIDE 0
#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_USER 0x0400

#define WA_INACTIVE 0
#define WA_ACTIVE 1

#define SIZE_RESTORED 0

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define MAKELPARAM(l, h) \
    ((LPARAM)(DWORD)(((WORD)((l)&0xffff)) | ((DWORD)((WORD)((h)&0xffff))) << 16))
#define LOWORD(l) ((WORD)(((DWORD)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD)(l)) >> 16) & 0xffff))

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
// F1 to F12 are consecutive codes.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

#define MB_OK 0x00000000L
#define MB_ICONEXCLAMATION 0x00000030L
#define IDOK 1

// The width or height of the primary display in physical pixels.
int WINAPI GetSystemMetrics(int index);

// The handle of the running program; only a null module name is supported.
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);

// Registers a window class; 0 when cbSize is not the record's size or the name is taken.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Creates a top-level window of a registered class. Before it returns, the window procedure
// has received WM_CREATE and then WM_SIZE and WM_MOVE. Null when the class is unknown or
// WM_CREATE returned -1.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
// Destroys the window; before it returns the window procedure receives WM_ACTIVATE with
// WA_INACTIVE if the window was active, then WM_DESTROY.
BOOL WINAPI DestroyWindow(HWND hwnd);
HWND WINAPI GetDesktopWindow();

// Shows the window and activates it: WM_ACTIVATE, and any move or size the native window
// reports, reach the window procedure. Returns whether it was visible before.
BOOL WINAPI ShowWindow(HWND hwnd, int command);
BOOL WINAPI UpdateWindow(HWND hwnd);

// Takes at most one message off the queue and never waits; when the queue is empty the native
// events are gathered first. Returns 0 when there is no message.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WINAPI TranslateMessage(const MSG* msg);
// Calls the window procedure of msg->hwnd with the message and returns its result.
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Queues a message for the window; it arrives later through PeekMessageA.
BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues WM_QUIT with the exit code in wParam.
void WINAPI PostQuitMessage(int exitCode);
// Default handling: WM_CLOSE destroys the window; everything else returns 0.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Moves the display counter by +1 (TRUE) or -1 (FALSE) and returns it; the mouse cursor is
// hidden while the counter is below 0.
int WINAPI ShowCursor(BOOL show);

// A modal box with the text, caption, icon and an OK button; returns IDOK when dismissed.
// Messages that arrive while it is open are dispatched, so the window procedure may be
// entered again. Where no box can be shown, caption and text go to standard error.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Copies a zero-terminated string, returning the destination.
LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source);

// ---- Time and waiting ---------------------------------------------------------------------

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFF
#define TIMER_ALL_ACCESS 0x001F0003
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002

// A monotonic clock of QueryPerformanceFrequency ticks a second (nanoseconds here). On the
// headless screen it is the screen's own clock, which each presented frame moves on by at
// least one refresh, so that frames seem to wait for the retrace without taking real time.
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// A timer that WaitForSingleObject waits on until it is due; attributes and name must be null.
// Null for any other flags than CREATE_WAITABLE_TIMER_HIGH_RESOLUTION or 0.
HANDLE WINAPI CreateWaitableTimerExW(void* attributes, LPCWSTR name, DWORD flags, DWORD access);
// Arms the timer: a negative dueTime is relative, in 100-nanosecond units; positive ones
// (absolute times) and periods are refused. completion and argument must be null.
BOOL WINAPI SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period,
                             void* completion, void* argument, BOOL resume);
// Sleeps (never spins) until the timer is due, at most the given milliseconds (INFINITE:
// no limit): WAIT_OBJECT_0 once due, WAIT_TIMEOUT at the limit, WAIT_FAILED for anything but
// an armed timer.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL WINAPI CloseHandle(HANDLE handle);

// ---- Power ----------------------------------------------------------------------------------

typedef DWORD EXECUTION_STATE;
#define ES_SYSTEM_REQUIRED ((EXECUTION_STATE)0x00000001)
#define ES_DISPLAY_REQUIRED ((EXECUTION_STATE)0x00000002)
#define ES_CONTINUOUS ((EXECUTION_STATE)0x80000000)

// With ES_CONTINUOUS, the flags given hold from now on (ES_CONTINUOUS alone lets the display
// sleep again); without it nothing changes. Returns the state before the call. On Linux the
// backends keep the screen on by themselves while the window is shown, so the state is only
// kept for the caller.
EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags);

// The program's entry point; on Linux the platform layer's main calls it and returns its result.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand);

// ---- GDI ------------------------------------------------------------------------------------

#define LF_FACESIZE 32

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

#define FW_NORMAL 400
#define FW_BOLD 700

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128

#define TRANSPARENT 1
#define OPAQUE 2

#define DT_NOCLIP 0x00000100

#define SRCCOPY ((DWORD)0x00CC0020)

#define IMAGE_BITMAP 0
#define LR_LOADFROMFILE 0x00000010
#define LR_CREATEDIBSECTION 0x00002000

#define CLR_INVALID ((COLORREF)0xFFFFFFFF)

// A memory device context; a bitmap selected into it can be the source of BitBlt.
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
// Selects a bitmap or font into the device context and returns the one it replaces.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
BOOL WINAPI DeleteObject(HGDIOBJ object);
// Fills a BITMAP record for a bitmap; returns the bytes written, 0 on failure. A buffer smaller
// than sizeof(BITMAP) gets nothing and the result is 0.
int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer);
// Copies pixels between device contexts, clipped to both.
BOOL WINAPI BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
                   int sourceY, DWORD rop);

// Reads a bitmap file (IMAGE_BITMAP with LR_LOADFROMFILE); null when it cannot be read as one.
HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height,
                         UINT flags);

// A font matching the record; the face falls back to the closest installed one.
HFONT WINAPI CreateFontIndirectA(const LOGFONTA* font);
// Returns the previous text colour.
COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
// Returns the previous background mode.
int WINAPI SetBkMode(HDC dc, int mode);
// Draws the text line by line from the rectangle's top-left in the selected font and text
// colour; returns the height of the text drawn, 0 on failure.
int WINAPI DrawTextA(HDC dc, LPCSTR text, int length, LPRECT rect, UINT format);

#endif  // _WIN32
