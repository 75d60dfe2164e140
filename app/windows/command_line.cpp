// SPDX-License-Identifier: MIT
// Splits a Windows command line into its arguments (command_line.h).
#include "app/windows/command_line.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitCommandLine(const char* line) {
    std::vector<std::string> arguments;
    if (line == nullptr) return arguments;
    const char* p = line;
    while (true) {
        while (IsSeparator(*p)) ++p;
        if (*p == '\0') return arguments;
        std::string argument;
        bool quoted = false;
        while (*p != '\0' && (quoted || !IsSeparator(*p))) {
            if (*p == '\\') {
                size_t backslashes = 0;
                while (*p == '\\') {
                    ++backslashes;
                    ++p;
                }
                if (*p != '"') {
                    argument.append(backslashes, '\\');
                    continue;
                }
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                    ++p;
                    continue;
                }
                // An even run: the quote that follows keeps its usual meaning.
            }
            if (*p == '"') {
                if (quoted && p[1] == '"') {
                    argument += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
                continue;
            }
            argument += *p++;
        }
        arguments.push_back(argument);
    }
}
