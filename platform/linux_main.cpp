// The process entry on Linux: the program's own entry point does all the work.
#include "platform/win32.h"

int main() {
    char commandLine[] = "";
    return WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
}
