# The Windows installer, made on request by the target kiromov_msi:
#
#   cmake --build build-windows --target kiromov_msi
#                                   build-windows/kiromov-VERSION-win64.msi
#
# It carries what the zip carries, the installation of this build with
# kiromov.exe stripped (in build-windows/msi-files), and is built by wixl and msibuild (Debian's wixl and msitools) from
# dist/windows/kiromov.wxs through cmake/make_msi.cmake.
find_program(KIROMOV_WIXL wixl)
find_program(KIROMOV_MSIBUILD msibuild)

set(KIROMOV_MSI ${CMAKE_BINARY_DIR}/kiromov-${PROJECT_VERSION}-win64.msi)
set(KIROMOV_MSI_FILES ${CMAKE_BINARY_DIR}/msi-files)
set(KIROMOV_WXS ${PROJECT_SOURCE_DIR}/dist/windows/kiromov.wxs)

if(NOT KIROMOV_WIXL OR NOT KIROMOV_MSIBUILD OR NOT KIROMOV_GROFF)
  add_custom_target(kiromov_msi
    COMMAND ${CMAKE_COMMAND} -E echo
      "kiromov_msi needs wixl, msibuild and groff (on Debian: apt-get install wixl msitools groff-base)"
    COMMAND ${CMAKE_COMMAND} -E false)
  return()
endif()

add_custom_command(OUTPUT ${KIROMOV_MSI}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${KIROMOV_MSI_FILES}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${KIROMOV_MSI_FILES} --strip
  COMMAND ${CMAKE_COMMAND} -DWIXL=${KIROMOV_WIXL} -DMSIBUILD=${KIROMOV_MSIBUILD}
    -DWXS=${KIROMOV_WXS} -DFILES=${KIROMOV_MSI_FILES} -DVERSION=${PROJECT_VERSION}
    -DFILE_VERSION=${PROJECT_VERSION}.0
    -DOUT=${KIROMOV_MSI} -P ${PROJECT_SOURCE_DIR}/cmake/make_msi.cmake
  DEPENDS kiromov ${KIROMOV_WINDOWS_FILES} ${KIROMOV_WXS} ${PROJECT_SOURCE_DIR}/cmake/make_msi.cmake
  COMMENT "Making kiromov-${PROJECT_VERSION}-win64.msi"
  VERBATIM)
add_custom_target(kiromov_msi DEPENDS ${KIROMOV_MSI})
