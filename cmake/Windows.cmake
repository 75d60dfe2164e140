# SPDX-License-Identifier: MIT
# The Windows executable and its zip, read by the top-level list when cross-building with
# cmake/mingw-w64.cmake or cmake/mingw-w64-i686.cmake. The icon and the demo picture are made
# by the demo tools, which run on the build machine: they are compiled here with its own C++
# compiler (they use standard C++ only), not with the cross compiler.
enable_language(RC)

find_program(BRISVANE_HOST_CXX NAMES c++ g++ clang++
    DOC "The build machine's C++ compiler, for the tools that make the icon and the demo picture")
if(NOT BRISVANE_HOST_CXX)
    message(FATAL_ERROR "No C++ compiler for the build machine: set BRISVANE_HOST_CXX")
endif()

# brisvane_host_tool(NAME SOURCE): ${PROJECT_BINARY_DIR}/host/NAME, built from SOURCE (relative
# to the top of the tree) whenever it or a header it includes changes.
function(brisvane_host_tool name source)
    set(tool ${PROJECT_BINARY_DIR}/host/${name})
    add_custom_command(OUTPUT ${tool}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
        COMMAND ${BRISVANE_HOST_CXX} -std=c++20 -O2 -I${PROJECT_SOURCE_DIR}
                -MD -MF ${tool}.d -o ${tool} ${PROJECT_SOURCE_DIR}/${source}
        DEPENDS ${PROJECT_SOURCE_DIR}/${source}
        DEPFILE ${tool}.d
        COMMENT "Building ${name} for the build machine"
        VERBATIM)
endfunction()
brisvane_host_tool(make_demo_icon scripts/demo/make_demo_icon.cpp)
brisvane_host_tool(make_demo_image scripts/demo/make_demo_image.cpp)

set(windows_dir ${PROJECT_BINARY_DIR}/windows)
add_custom_command(OUTPUT ${windows_dir}/brisvane.ico
    COMMAND ${CMAKE_COMMAND} -E make_directory ${windows_dir}
    COMMAND ${PROJECT_BINARY_DIR}/host/make_demo_icon --ico ${windows_dir}/brisvane.ico
    DEPENDS ${PROJECT_BINARY_DIR}/host/make_demo_icon
    VERBATIM)
# The version as the resource script spells it: four numbers and a string.
file(CONFIGURE OUTPUT ${windows_dir}/brisvane_version.h CONTENT [[
#define BRISVANE_VERSION_NUMBERS @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0
#define BRISVANE_VERSION_TEXT "@PROJECT_VERSION@"
]] @ONLY)

# A windowed-subsystem executable (-mwindows) whose entry is the program's own WinMain, in app/;
# the app objects are listed as sources so that WinMain is linked from them, not looked for in
# an archive. The C++ runtime is linked in, so the executable needs nothing beyond the system's
# own DLLs; a Release build is stripped of its symbols and debug sections.
add_executable(brisvane WIN32 $<TARGET_OBJECTS:app> app/windows/record_sizes.cpp
    app/windows/command_line.cpp app/windows/picture_load.cpp app/windows/wic_picture.cpp
    app/windows/windows_run.cpp app/windows/saver_switch.cpp app/windows/saver_settings.cpp
    app/windows/settings_dialog.cpp app/windows/window_present.cpp
    platform/picture/picture_limits.cpp platform/picture/picture_size.cpp app/windows/brisvane.rc)
set_source_files_properties(app/windows/brisvane.rc PROPERTIES
    INCLUDE_DIRECTORIES "${windows_dir};${PROJECT_SOURCE_DIR}/app/windows"
    OBJECT_DEPENDS "${windows_dir}/brisvane.ico;${PROJECT_SOURCE_DIR}/app/windows/brisvane.manifest;${PROJECT_SOURCE_DIR}/app/windows/settings_dialog_ids.h")
target_link_libraries(brisvane PRIVATE app)
# Each module names the system libraries it calls, so CMake puts them after it on the link line.
target_link_libraries(app PUBLIC user32)
# The picture argument: COM and the Windows Imaging Component, whose GUIDs come from uuid, and
# shell32 for CommandLineToArgvW.
target_link_libraries(brisvane PRIVATE ole32 windowscodecs uuid gdi32 user32 shell32)
# The screensaver's settings: the registry (advapi32) and the picture's Open box (comdlg32).
target_link_libraries(brisvane PRIVATE advapi32 comdlg32)
target_link_libraries(display PUBLIC ddraw gdi32 user32 kernel32)
target_link_options(brisvane PRIVATE -static -static-libgcc -static-libstdc++
    $<$<CONFIG:Release,MinSizeRel>:-s>)
# The oldest system the program runs on is Windows Vista (6.0): it imports
# CreateWaitableTimerExW, which came with it, and its manifest names no older system. The
# header says so, so an older Windows refuses it plainly instead of failing to load it.
target_link_options(brisvane PRIVATE
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,0
    -Wl,--major-os-version,6,--minor-os-version,0)

# The test run's stand-in for the Control Panel's preview: a window that it passes to the
# screensaver by handle (tests/windows/preview_host.cpp). Built on request only.
add_executable(preview_host WIN32 EXCLUDE_FROM_ALL tests/windows/preview_host.cpp)
target_link_libraries(preview_host PRIVATE user32)
target_link_options(preview_host PRIVATE -static -static-libgcc -static-libstdc++)

# brisvane-<version>-win64.zip (win32 for the 32-bit build), everything in one folder of the
# same name: the executable, and the same program as brisvane.scr, the screensaver a
# right-click installs, the demo picture beside it as image.bmp, so that starting the
# program from the unpacked folder shows the demo, the licence as LICENSE.txt, and a README.txt
# of the keys, both with Windows line ends.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(zip_flavour win32)
else()
    set(zip_flavour win64)
endif()
set(zip_folder brisvane-${PROJECT_VERSION}-${zip_flavour})
set(BRISVANE_ZIP ${PROJECT_BINARY_DIR}/${zip_folder}.zip)
set(zip_root ${windows_dir}/zip)
set(zip_dir ${zip_root}/${zip_folder})
configure_file(app/windows/README.txt ${zip_dir}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${zip_dir}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
add_custom_command(OUTPUT ${BRISVANE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:brisvane> ${zip_dir}/brisvane.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:brisvane> ${zip_dir}/brisvane.scr
    COMMAND ${PROJECT_BINARY_DIR}/host/make_demo_image ${zip_dir}/image.bmp
    COMMAND ${CMAKE_COMMAND} -E rm -f ${BRISVANE_ZIP}
    COMMAND ${CMAKE_COMMAND} -E tar cf ${BRISVANE_ZIP} --format=zip
            ${zip_folder}/brisvane.exe ${zip_folder}/brisvane.scr ${zip_folder}/image.bmp
            ${zip_folder}/LICENSE.txt
            ${zip_folder}/README.txt
    WORKING_DIRECTORY ${zip_root}
    DEPENDS brisvane ${PROJECT_BINARY_DIR}/host/make_demo_image ${zip_dir}/README.txt
            ${zip_dir}/LICENSE.txt
    COMMENT "Packing ${BRISVANE_ZIP}"
    VERBATIM)
add_custom_target(zip DEPENDS ${BRISVANE_ZIP})
