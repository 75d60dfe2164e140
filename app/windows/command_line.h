// SPDX-License-Identifier: MIT
// The arguments of a Windows command line (WinMain's lpCmdLine), split as the C runtime splits
// its argv, so that a path with spaces can be passed in double quotes. Standard C++ only, so the
// Linux tests can run it.
#pragma once

#include <string>
#include <vector>

// The arguments in line, in order. Spaces and tabs separate them outside double quotes; a quote
// starts or ends a quoted part and is dropped; "" inside a quoted part is one literal quote.
// Backslashes are literal except before a quote: 2n of them then a quote give n backslashes and
// the quote's usual meaning, 2n + 1 give n backslashes and a literal quote.
std::vector<std::string> SplitCommandLine(const char* line);
