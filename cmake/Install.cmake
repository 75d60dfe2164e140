# SPDX-License-Identifier: MIT
# What `cmake --install` puts where (GNUInstallDirs), and the Debian package CPack makes of it
# (scripts/package). The demo picture, its icons and the gzipped manual page and changelog are
# made at build time into data/ of the build tree; the copyright file (from LICENSE) and the
# AppStream metadata at configure time; the desktop entry is written at install time, because
# its working folder is the demo folder under the prefix being installed to. The desktop entry
# and the metadata are named by the program's AppStream id.
include(GNUInstallDirs)

set(data ${PROJECT_BINARY_DIR}/data)
set(appstream_id org.example.brisvane)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/brisvane)
set(CPACK_PACKAGE_CONTACT "Brisvane developers <brisvane@example.org>")

# docs/changelog.Debian is the one release history: its latest entry must be this version, and
# gives the package's revision and the release date the AppStream metadata carries. The
# revision is of the form 0brisvaneN, as a distribution's own packaging of software Debian does
# not carry is numbered (0ubuntu1): the 0 says that Debian has no packaging of this version, so
# a Debian package of it, -1, would rightly replace this one.
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog.Debian changelog)
list(GET changelog 0 latest)
if(NOT latest MATCHES "^brisvane \\(${PROJECT_VERSION}-(0brisvane[0-9]+)\\) ")
    message(FATAL_ERROR "docs/changelog.Debian starts with '${latest}', not an entry for "
                        "brisvane ${PROJECT_VERSION}-0brisvaneN")
endif()
set(debian_revision ${CMAKE_MATCH_1})
list(FILTER changelog INCLUDE REGEX "^ -- ")
list(GET changelog 0 signature)
if(NOT signature MATCHES ", ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "docs/changelog.Debian: no date in '${signature}'")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
math(EXPR month "${month} + 1")
string(REGEX REPLACE "^([0-9])$" "0\\1" month ${month})
string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
set(BRISVANE_RELEASE_DATE ${year}-${month}-${day})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/docs/changelog.Debian ${PROJECT_SOURCE_DIR}/LICENSE)

configure_file(${PROJECT_SOURCE_DIR}/docs/${appstream_id}.metainfo.xml.in
               ${data}/${appstream_id}.metainfo.xml @ONLY)

# The copyright file in Debian's machine-readable form, its licence text the one in LICENSE.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_text "")
set(holders "")
foreach(line IN LISTS license_lines)
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
        set(holders "${CMAKE_MATCH_1}")
    elseif(holders AND NOT line STREQUAL "")
        string(APPEND license_text " ${line}\n")
    elseif(holders AND NOT license_text STREQUAL "")
        string(APPEND license_text " .\n")
    endif()
endforeach()
if(NOT holders)
    message(FATAL_ERROR "LICENSE has no 'Copyright (c)' line")
endif()
file(WRITE ${data}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Brisvane
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${holders}
License: Expat
${license_text}")
set(demo_picture ${data}/image.bmp)
add_custom_command(OUTPUT ${demo_picture}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${data}
    COMMAND make_demo_image ${demo_picture}
    DEPENDS make_demo_image VERBATIM)

# The icon theme's sizes, each made from the demo picture.
set(icon_files)
foreach(size 16 32 48 64 128 256)
    set(icon ${data}/icons/${size}x${size}/brisvane.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${data}/icons/${size}x${size}
        COMMAND make_demo_icon --png ${icon} --size ${size}
        DEPENDS make_demo_icon VERBATIM)
    list(APPEND icon_files ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Manual pages are installed compressed, as Debian has them.
set(man_page ${data}/brisvane.6.gz)
add_custom_command(OUTPUT ${man_page}
    COMMAND ${CMAKE_COMMAND} -E copy ${BRISVANE_MAN_PAGE} ${data}/brisvane.6
    COMMAND gzip -9nf ${data}/brisvane.6
    DEPENDS ${BRISVANE_MAN_PAGE} VERBATIM)

set(changelog_gz ${data}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/changelog.Debian
            ${data}/changelog.Debian
    COMMAND gzip -9nf ${data}/changelog.Debian
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/changelog.Debian VERBATIM)

add_custom_target(brisvane_data ALL DEPENDS ${demo_picture} ${icon_files} ${man_page}
                  ${changelog_gz})

install(TARGETS brisvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${demo_picture} DESTINATION ${CMAKE_INSTALL_DATADIR}/brisvane)
install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
if(IS_ABSOLUTE "${CMAKE_INSTALL_DATADIR}")
    set(demo_folder "${CMAKE_INSTALL_DATADIR}/brisvane")
else()
    set(demo_folder "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/brisvane")
endif()
install(CODE "
    set(BRISVANE_DEMO_FOLDER \"${demo_folder}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/docs/${appstream_id}.desktop.in\"
                   \"${data}/${appstream_id}.desktop\" @ONLY)
")
install(FILES ${data}/${appstream_id}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${data}/${appstream_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${data}/copyright ${changelog_gz} DESTINATION ${doc_dir})
# The hack's description for XScreenSaver's settings, where Debian's xscreensaver keeps those of
# its own hacks (the program itself stays in the path: a user lists it in ~/.xscreensaver).
set(BRISVANE_DATADIR ${CMAKE_INSTALL_FULL_DATADIR})
file(READ ${PROJECT_SOURCE_DIR}/docs/brisvane.xscreensaver.xml.in saver_description)
string(REPLACE "@DATADIR@" "${BRISVANE_DATADIR}" saver_description "${saver_description}")
file(GENERATE OUTPUT ${data}/brisvane.xml CONTENT "${saver_description}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/docs/brisvane.xscreensaver.xml.in)
install(FILES ${data}/brisvane.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)

# The Debian package: its Depends are what dpkg-shlibdeps finds the program linked against,
# plus the font the status panel is drawn with, which is found at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisvane)
set(CPACK_PACKAGE_VENDOR Brisvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen scrolling picture")
set(CPACK_PACKAGE_DESCRIPTION "Brisvane fills the whole screen with one picture, image.bmp from the
folder it is started in, and scrolls it endlessly with wrap-around. The
keyboard sets how far it moves per step and how many frames it waits
between steps, for each direction. The menu entry starts it on a demo
picture.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${debian_revision})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-ipafont-gothic)
set(CPACK_STRIP_FILES ON)
include(CPack)
