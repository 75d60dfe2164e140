// SPDX-License-Identifier: MIT
// The Windows program's command line, read as the system gives it in UTF-16, so that a picture
// named outside the ANSI code page can still be opened. Windows only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The arguments after the program's own name, split as CommandLineToArgvW splits them (a path
// with spaces comes in double quotes); empty when the line names nothing.
std::vector<std::wstring> CommandLineArguments();

// text in UTF-8, and back: the program's own words are UTF-8 and a file's name is UTF-16.
std::string NarrowText(const std::wstring& text);
std::wstring WideText(const std::string& text);

// The system's words for an error code (GetLastError's, or an HRESULT's), without the line end
// it puts after them; "error N" where it has none.
std::string SystemMessage(DWORD code);
