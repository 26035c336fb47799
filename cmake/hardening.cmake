# The distribution's hardening flags, as Debian builds its own packages: stack
# protector and clash protection, _FORTIFY_SOURCE, format checks, read-only
# relocations bound at start (relro, now). Only the hardening part of
# dpkg-buildflags: optimisation stays with the build type, and its path
# remapping would tie ccache's entries to one checkout. The sanitizer and fuzz
# trees bring their own instrumentation instead.
option(LUMBRIX_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)
if(LUMBRIX_HARDENING AND NOT LUMBRIX_SANITIZE AND NOT LUMBRIX_FUZZ)
  find_program(LUMBRIX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(LUMBRIX_DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${LUMBRIX_DPKG_BUILDFLAGS} --get ${kind}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      foreach(flag ${flags})
        if(flag MATCHES "^-D_FORTIFY_SOURCE=")
          # glibc refuses it without optimisation.
          add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
        elseif(flag MATCHES "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security)")
          add_compile_options(${flag})
        elseif(flag MATCHES "^-Wl,-z,(relro|now)$")
          add_link_options(${flag})
        endif()
      endforeach()
    endforeach()
  endif()
endif()
