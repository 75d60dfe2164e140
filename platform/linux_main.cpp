// SPDX-License-Identifier: MIT
// The process entry on Linux: the command line, then the program's own entry point, then the
// exit status from what the platform saw of the run (WinMain itself always returns 0). The
// usage text is made at build time from docs/brisvane.usage, as the manual page is.
#include <cstdio>
#include <cstring>

#include "brisvane_usage.h"
#include "platform/platform_shared.h"
#include "platform/win32.h"

namespace {

// Writes the text and says whether all of it got out (a closed or full stdout does not).
bool Print(FILE* stream, const char* text) {
    return std::fputs(text, stream) >= 0 && std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    PlatformStartProcess();
    if (argc > 1) {
        const char* option = argv[1];
        if (argc == 2 && (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0)) {
            return Print(stdout, kUsageText) ? 0 : 1;
        }
        if (argc == 2 && std::strcmp(option, "--version") == 0) {
            return Print(stdout, "brisvane " BRISVANE_VERSION "\n") ? 0 : 1;
        }
        if (argc > 2) {
            std::fprintf(stderr, "brisvane: one option at most\n");
        } else {
            std::fprintf(stderr, "brisvane: unknown %s '%s'\n",
                         option[0] == '-' ? "option" : "argument", option);
        }
        Print(stderr, kUsageText);
        return 2;
    }
    char commandLine[] = "";
    WinMain(GetModuleHandleA(nullptr), nullptr, commandLine, SW_SHOWDEFAULT);
    return PlatformExitStatus();
}
