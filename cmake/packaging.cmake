# Installed use and the Debian package: programs, desktop entry, icons,
# AppStream metainfo, man pages. `cpack -G DEB` in the build tree makes the .deb.
include(GNUInstallDirs)

set(LUMBRIX_APP_ID org.example.Lumbrix2)
set(LUMBRIX_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/resources/desktop)

# Who publishes the package and where; the placeholders until there is a real home.
set(LUMBRIX_HOMEPAGE "https://www.example.org/" CACHE STRING "Homepage in the package and the metainfo")
set(LUMBRIX_MAINTAINER "Lumbrix2 maintainers <lumbrix2@example.org>" CACHE STRING
    "Maintainer of the Debian package, \"Name <address>\"")
set(LUMBRIX_SCREENSHOT_URL "https://www.example.org/lumbrix2/window.png" CACHE STRING
    "Address of the window's picture that software centres show")
set(LUMBRIX_DEBIAN_RELEASE 1)
set(LUMBRIX_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/lumbrix2)

install(TARGETS lumbrix2 lumbrix2-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${LUMBRIX_DESKTOP_DIR}/${LUMBRIX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The metainfo with this build's addresses in place of the placeholders it is kept with.
file(READ ${LUMBRIX_DESKTOP_DIR}/${LUMBRIX_APP_ID}.metainfo.xml metainfo)
string(REGEX REPLACE "<url type=\"homepage\">[^<]*</url>" "<url type=\"homepage\">${LUMBRIX_HOMEPAGE}</url>"
       metainfo "${metainfo}")
string(REGEX REPLACE "<image>[^<]*</image>" "<image>${LUMBRIX_SCREENSHOT_URL}</image>" metainfo "${metainfo}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${LUMBRIX_APP_ID}.metainfo.xml CONTENT "${metainfo}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMBRIX_DESKTOP_DIR}/${LUMBRIX_APP_ID}.metainfo.xml)
install(FILES ${CMAKE_BINARY_DIR}/${LUMBRIX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What Debian's policy asks of every package: the copyright in machine-readable
# form and the package's changelog, compressed, both under /usr/share/doc/lumbrix2.
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/copyright.in ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/debian/changelog.Debian > ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  COMMENT "Compressing the package's changelog")
add_custom_target(lumbrix_debian_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${LUMBRIX_DOC_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides RENAME lumbrix2
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# The compiler's version notes (.comment) are of no use in an installed program; Debian strips them too.
function(lumbrix_drop_notes program)  # further arguments: install() options such as COMPONENT
  if(CMAKE_OBJCOPY)
    install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")" ${ARGN})
  endif()
endfunction()
lumbrix_drop_notes(lumbrix2)
lumbrix_drop_notes(lumbrix2-cli)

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
foreach(page lumbrix2.1 lumbrix2-cli.1 lumbrix2-server.1)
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
install(FILES ${CMAKE_BINARY_DIR}/man/lumbrix2.1.gz ${CMAKE_BINARY_DIR}/man/lumbrix2-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbrix2)
set(CPACK_PACKAGE_VERSION ${LUMBRIX_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvath")
set(CPACK_PACKAGE_CONTACT "${LUMBRIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "OpenGL benchmark for graphics cards")
# Lines of at most 80 columns, as dpkg shows them.
set(CPACK_PACKAGE_DESCRIPTION
  "Draws a rotating, lit, sphere-mapped torus through OpenGL, makes it more\ncomplex run by run and condenses the frames per second of the runs into one\nscore. Shows a summary of the machine beside the result. lumbrix2-cli runs\nthe levels without a display.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY lumbrix2)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMBRIX_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LUMBRIX_HOMEPAGE}")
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

# The results service, a package of its own (lumbrix2-server) that needs Qt
# Core and Sql only: the program, its systemd unit, man page, copyright and
# changelog. Left out of a plain `cmake --install` and of the lumbrix2
# package; `cmake --install build --component server` installs it and
# `cpack --config CPackServerConfig.cmake` in the build tree makes its .deb.
if(TARGET lumbrix2-server)
  set(server_install COMPONENT server EXCLUDE_FROM_ALL)
  install(TARGETS lumbrix2-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ${server_install})
  lumbrix_drop_notes(lumbrix2-server ${server_install})
  install(FILES ${CMAKE_SOURCE_DIR}/src/server/lumbrix2-server.service DESTINATION /lib/systemd/system ${server_install})
  install(FILES ${CMAKE_BINARY_DIR}/man/lumbrix2-server.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 ${server_install})
  install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumbrix2-server ${server_install})
  # The same overrides as the program's, under this package's name.
  file(READ ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides overrides)
  string(REGEX REPLACE "(^|\n)lumbrix2:" "\\1lumbrix2-server:" overrides "${overrides}")
  file(WRITE ${CMAKE_BINARY_DIR}/debian/lintian-overrides-server "${overrides}")
  install(FILES ${CMAKE_BINARY_DIR}/debian/lintian-overrides-server RENAME lumbrix2-server
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides ${server_install})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/server_cpack.cmake.in ${CMAKE_BINARY_DIR}/CPackServerConfig.cmake @ONLY)
endif()
