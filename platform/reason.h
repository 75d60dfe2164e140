// SPDX-License-Identifier: MIT
// Why an operation failed, as one line a user can read: the one way every platform operation
// that can say why does so. Such an operation takes a Reason* last (null when its caller does
// not ask) and, as it fails, fills it with ReasonSet. Whoever decides the user must hear of it
// passes the text on to PlatformReport (diagnostics.h), the one way out to standard error.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

struct Reason {
    std::string text;  // empty until an operation has said why it failed
};

// Sets the reason's text, printf-style, when reason is not null. Returns false, so that a
// failing operation can end with `return ReasonSet(reason, "...");`.
[[gnu::format(printf, 2, 3)]] inline bool ReasonSet(Reason* reason, const char* format, ...) {
    if (!reason) {
        return false;
    }
    va_list arguments;
    va_start(arguments, format);
    va_list measured;
    va_copy(measured, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measured);
    va_end(measured);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    reason->text = std::move(text);
    return false;
}
