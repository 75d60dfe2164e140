# SPDX-License-Identifier: MIT
# What `cmake --install` puts where (GNUInstallDirs), and the Debian package CPack makes of it
# (scripts/package). The demo picture, its icons and the gzipped manual page are made at build
# time into data/ of the build tree; the desktop entry is written at install time, because its
# working folder is the demo folder under the prefix being installed to.
include(GNUInstallDirs)

set(data ${PROJECT_BINARY_DIR}/data)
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

add_custom_target(brisvane_data ALL DEPENDS ${demo_picture} ${icon_files} ${man_page})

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
    configure_file(\"${PROJECT_SOURCE_DIR}/docs/org.example.brisvane.desktop.in\"
                   \"${data}/org.example.brisvane.desktop\" @ONLY)
")
install(FILES ${data}/org.example.brisvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The Debian package: its Depends are what dpkg-shlibdeps finds the program linked against,
# plus the font the status panel is drawn with, which is found at run time.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brisvane)
set(CPACK_PACKAGE_VENDOR Brisvane)
set(CPACK_PACKAGE_CONTACT "Brisvane developers <brisvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen scrolling picture")
set(CPACK_PACKAGE_DESCRIPTION "Brisvane fills the whole screen with one picture, image.bmp from the
folder it is started in, and scrolls it endlessly with wrap-around. The
keyboard sets how far it moves per step and how many frames it waits
between steps, for each direction. The menu entry starts it on a demo
picture.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-ipafont-gothic)
set(CPACK_STRIP_FILES ON)
include(CPack)
