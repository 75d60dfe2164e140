# SPDX-License-Identifier: MIT
# Cross-builds Brisvane for 32-bit Windows with Debian's mingw-w64 compilers
# (g++-mingw-w64-i686): the build in which the system's records have the sizes the program was
# designed with.
#
#   cmake -S . -B build/windows-i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#   cmake --build build/windows-i686 --target brisvane
set(BRISVANE_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
