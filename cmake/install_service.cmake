# Run by cmake --install (and by cpack): makes kiromov.service for the
# prefix of this installation and installs it. Set before it runs:
#   KIROMOV_SERVICE_IN   the template, dist/systemd/kiromov.service.in
#   KIROMOV_SERVICE_OUT  where the service is made (in the build directory)
#   KIROMOV_BINDIR       the directory of the program, relative to the prefix
#   KIROMOV_UNIT_DIR     the directory of the units, relative to the prefix
set(KIROMOV_UNIT_BINDIR "${KIROMOV_BINDIR}")
if(NOT IS_ABSOLUTE "${KIROMOV_UNIT_BINDIR}")
  set(KIROMOV_UNIT_BINDIR "${CMAKE_INSTALL_PREFIX}/${KIROMOV_UNIT_BINDIR}")
endif()

# Batch mode finds KIROMOV.CFG along PATH only: the service's own PATH
# holds ~/.local/bin, the program's directory and the usual ones.
set(path "%h/.local/bin" "${KIROMOV_UNIT_BINDIR}" /usr/local/bin /usr/bin /bin)
list(REMOVE_DUPLICATES path)
string(REPLACE ";" ":" KIROMOV_UNIT_PATH "${path}")

configure_file("${KIROMOV_SERVICE_IN}" "${KIROMOV_SERVICE_OUT}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${KIROMOV_UNIT_DIR}" TYPE FILE
  FILES "${KIROMOV_SERVICE_OUT}")
