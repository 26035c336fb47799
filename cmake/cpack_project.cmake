# Read by cpack: the package's library dependencies from dpkg-shlibdeps over
# the programs and the embedded system-information tool, in one merged list.
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CPACK_LUMBRIX_BINARY_DIR}/cpack_binaries.cmake)
  set(work ${CPACK_LUMBRIX_BINARY_DIR}/cpack_shlibdeps)
  file(MAKE_DIRECTORY ${work}/debian)
  file(WRITE ${work}/debian/control "Source: lumbrix2\n\nPackage: lumbrix2\nArchitecture: any\n")
  set(args "")
  foreach(binary ${LUMBRIX_SHLIBDEPS_FILES})
    list(APPEND args "-e${binary}")
  endforeach()
  execute_process(COMMAND dpkg-shlibdeps -O ${args}
    WORKING_DIRECTORY ${work} OUTPUT_VARIABLE deps ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT deps MATCHES "^shlibs:Depends=")
    message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
  endif()
  string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*$" "\\1" deps "${deps}")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, ${deps}")
endif()
