# Packages of the installation above, made by CPack in the build directory:
#
#   cd build && cpack -G DEB          kiromov_VERSION_ARCH.deb (Debian, Ubuntu)
#   cd build-windows && cpack -G ZIP  kiromov-VERSION-win64.zip (MinGW-w64 build)
#
# Both hold a stripped program.
set(CPACK_PACKAGE_NAME kiromov)
set(CPACK_PACKAGE_VENDOR "KIROMOV maintainers")
set(CPACK_PACKAGE_CONTACT "KIROMOV maintainers <maintainers@users.noreply.c-seed-380367f2.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "carry over past entries of KIRO schedule files")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "kiromov-${PROJECT_VERSION}-win64")
  # The zip unpacks into one directory of that name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The package installs under /usr, whatever prefix this build was
  # configured with; the service is made for that prefix at install time.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_SET_DESTDIR ON)
  set(CPACK_INSTALL_PREFIX /usr)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"kiromov tidies the plain-text schedule files of the KIRO calendar program
(Shift-JIS text with CR LF line ends). It finds every dated entry before a
boundary date, today by default, and moves it with its notes to the end of
an archive file, gives it the boundary date, or shifts it forward by days,
weeks or months. Backups are kept on request, and files are replaced
safely, so that a crash never loses an entry.

A batch mode runs up to twenty such commands from the settings file
KIROMOV.CFG; systemd user units (kiromov.service, kiromov.timer) run it
once a day.")
endif()

include(CPack)
