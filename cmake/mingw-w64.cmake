# SPDX-License-Identifier: MIT
# Cross-builds Brisvane for 64-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-x86-64). The program's own code builds against the system's <windows.h> and
# <ddraw.h>; the Linux platform layer and the tests are left out by the top-level list.
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build/windows --target brisvane      # -> build/windows/brisvane.exe
#
# cmake/mingw-w64-i686.cmake sets BRISVANE_MINGW_TRIPLE to the 32-bit compilers and reads this
# file for the rest.
if(NOT BRISVANE_MINGW_TRIPLE)
    set(BRISVANE_MINGW_TRIPLE x86_64-w64-mingw32)
endif()
set(CMAKE_SYSTEM_NAME Windows)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${BRISVANE_MINGW_TRIPLE})

# The posix-thread variant; the runtime is linked statically (see the top-level list), so the
# choice adds no DLL to ship.
set(CMAKE_C_COMPILER ${BRISVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRISVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BRISVANE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BRISVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
