# SPDX-License-Identifier: MIT
# brisvane_sources(VAR DIR [EXCLUDE name...]): the .cpp files of one folder, re-read whenever the
# build runs, so adding a file to a module needs no edit here.
function(brisvane_sources var dir)
    cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(name IN LISTS ARG_EXCLUDE)
        list(FILTER found EXCLUDE REGEX "/${name}$")
    endforeach()
    set(${var} ${found} PARENT_SCOPE)
endfunction()
