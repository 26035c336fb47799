# Installed use and the Debian package: programs, desktop entry, icons,
# AppStream metainfo, man pages. `cpack -G DEB` in the build tree makes the .deb.
include(GNUInstallDirs)

set(LUMBRIX_APP_ID org.example.Lumbrix2)
set(LUMBRIX_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)

install(TARGETS lumbrix2 lumbrix2-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${LUMBRIX_DESKTOP_DIR}/${LUMBRIX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LUMBRIX_DESKTOP_DIR}/${LUMBRIX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Icons drawn at each size rather than scaled from one picture.
set(LUMBRIX_ICON_SIZES 16 22 24 32 48 64 128 256)
add_executable(make_icons ${CMAKE_SOURCE_DIR}/resources/icons/make_icons.cpp)
target_link_libraries(make_icons PRIVATE Qt6::Gui)
lumbrix_warnings(make_icons)
set(icon_outputs "")
foreach(size ${LUMBRIX_ICON_SIZES})
  list(APPEND icon_outputs ${CMAKE_BINARY_DIR}/icons/${size}x${size}/apps/lumbrix2.png)
endforeach()
add_custom_command(OUTPUT ${icon_outputs}
  COMMAND make_icons ${CMAKE_BINARY_DIR}/icons ${LUMBRIX_ICON_SIZES}
  DEPENDS make_icons
  COMMENT "Drawing the desktop icons")

# Man pages, compressed as Debian keeps them.
set(man_outputs "")
foreach(page lumbrix2.1 lumbrix2-cli.1)
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/resources/man/${page} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/man/${page}
    COMMENT "Compressing ${page}")
  list(APPEND man_outputs ${out})
endforeach()
add_custom_target(lumbrix_desktop_files ALL DEPENDS ${icon_outputs} ${man_outputs})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbrix2)
set(CPACK_PACKAGE_VERSION ${LUMBRIX_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvath")
set(CPACK_PACKAGE_CONTACT "Lumbrix2 maintainers <lumbrix2@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL benchmark for graphics cards")
set(CPACK_PACKAGE_DESCRIPTION
  "Draws a rotating, lit, sphere-mapped torus through OpenGL, makes it more complex run by run and condenses the frames per second of the runs into one score. Shows a summary of the machine beside the result. lumbrix2-cli runs the levels without a display.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumbrix2)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.example.org/)
# Loaded at run time, so dpkg-shlibdeps cannot see them: Qt's X11 platform
# plugin and the SQLite driver of the result history; Mesa's EGL and drivers, which the headless canvas needs and which
# serve any machine without a vendor driver; Qt's Wayland plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl-mesa0, libgl1-mesa-dri, qt6-wayland")
# dpkg-shlibdeps runs when the package is made (cpack_project.cmake), over the
# programs and the system-information tool, which travels inside lumbrix2 as
# data where CPack's own dependency scan cannot see it.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/cpack_binaries.cmake
  CONTENT "set(LUMBRIX_SHLIBDEPS_FILES \"$<TARGET_FILE:lumbrix2>;$<TARGET_FILE:lumbrix2-cli>$<$<TARGET_EXISTS:siv>:;$<TARGET_FILE:siv>>\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/cpack_project.cmake)
set(CPACK_LUMBRIX_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
include(CPack)
