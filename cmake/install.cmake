# Installs kiromov as a Unix tool:
#   PREFIX/bin/kiromov                              the program, nothing else
#   PREFIX/share/man/man1/kiromov.1.gz              the manual page
#   PREFIX/share/doc/kiromov/KIROMOV.CFG.sample     a commented settings file
#   PREFIX/share/doc/kiromov/copyright, changelog.gz
#   PREFIX/lib/systemd/user/kiromov.service, .timer the daily run
#   PREFIX/share/bash-completion/completions/kiromov bash completion
#
#   cmake --install build --prefix ~/.local [--strip]
#
# On Windows everything lies in one directory, as in the zip and the
# installer: kiromov.exe, KIROMOV.CFG.sample, README.txt, MANUAL.txt (the
# manual page as text, rendered by groff) and NOTICE.txt, the texts with
# CR LF line ends.
include(GNUInstallDirs)

set(KIROMOV_DIST_DIR ${CMAKE_BINARY_DIR}/dist)

# One file of the installation made from its source at build time.
function(kiromov_dist_file mode source target)
  add_custom_command(OUTPUT ${KIROMOV_DIST_DIR}/${target}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DIN=${source} -DOUT=${KIROMOV_DIST_DIR}/${target}
      -DGZIP=${KIROMOV_GZIP} -DGROFF=${KIROMOV_GROFF} -DKIROMOV_VERSION=${PROJECT_VERSION}
      -P ${PROJECT_SOURCE_DIR}/cmake/dist_file.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/dist_file.cmake
    COMMENT "Making ${target}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY KIROMOV_DIST_FILES ${KIROMOV_DIST_DIR}/${target})
endfunction()

if(WIN32)
  install(TARGETS kiromov RUNTIME DESTINATION .)
  kiromov_dist_file(crlf ${PROJECT_SOURCE_DIR}/doc/KIROMOV.CFG.sample KIROMOV.CFG.sample)
  kiromov_dist_file(configure-crlf ${PROJECT_SOURCE_DIR}/dist/windows/README.txt README.txt)
  kiromov_dist_file(configure-crlf ${PROJECT_SOURCE_DIR}/dist/windows/NOTICE.txt NOTICE.txt)
  set(KIROMOV_WINDOWS_FILES KIROMOV.CFG.sample README.txt NOTICE.txt)
  # Windows has no man: the manual page goes along as text.
  find_program(KIROMOV_GROFF groff)
  if(KIROMOV_GROFF)
    kiromov_dist_file(manual-text ${PROJECT_SOURCE_DIR}/man/kiromov.1 MANUAL.txt)
    list(APPEND KIROMOV_WINDOWS_FILES MANUAL.txt)
  else()
    message(WARNING "groff not found: the zip is made without MANUAL.txt, and no installer "
      "(on Debian: apt-get install groff-base)")
  endif()
  list(TRANSFORM KIROMOV_WINDOWS_FILES PREPEND ${KIROMOV_DIST_DIR}/)
  install(FILES ${KIROMOV_WINDOWS_FILES} DESTINATION .)
  include(${PROJECT_SOURCE_DIR}/cmake/msi.cmake)
else()
  install(TARGETS kiromov RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Debian wants the manual page and the changelog compressed; man reads
  # either form. Without gzip they are installed as they are.
  find_program(KIROMOV_GZIP gzip)
  if(KIROMOV_GZIP)
    kiromov_dist_file(gzip ${PROJECT_SOURCE_DIR}/man/kiromov.1 kiromov.1.gz)
    kiromov_dist_file(gzip ${PROJECT_SOURCE_DIR}/dist/changelog changelog.gz)
    install(FILES ${KIROMOV_DIST_DIR}/kiromov.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${KIROMOV_DIST_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    message(STATUS "gzip not found: the manual page and the changelog are installed uncompressed")
    install(FILES ${PROJECT_SOURCE_DIR}/man/kiromov.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_SOURCE_DIR}/dist/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/doc/KIROMOV.CFG.sample ${PROJECT_SOURCE_DIR}/dist/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # Where bash-completion loads it from when kiromov is first completed.
  set(KIROMOV_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/bash-completion/kiromov
    DESTINATION ${KIROMOV_COMPLETION_DIR})

  # The systemd user units. The service names the installed program, so it
  # is made when it is installed, for the prefix of that installation
  # (cmake --install --prefix, or the package's /usr).
  set(KIROMOV_UNIT_DIR lib/systemd/user)
  install(FILES ${PROJECT_SOURCE_DIR}/dist/systemd/kiromov.timer DESTINATION ${KIROMOV_UNIT_DIR})
  install(CODE "
    set(KIROMOV_SERVICE_IN \"${PROJECT_SOURCE_DIR}/dist/systemd/kiromov.service.in\")
    set(KIROMOV_SERVICE_OUT \"${KIROMOV_DIST_DIR}/kiromov.service\")
    set(KIROMOV_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    set(KIROMOV_UNIT_DIR \"${KIROMOV_UNIT_DIR}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_service.cmake)
endif()

get_property(KIROMOV_DIST_FILES GLOBAL PROPERTY KIROMOV_DIST_FILES)
add_custom_target(kiromov_dist_files ALL DEPENDS ${KIROMOV_DIST_FILES})

# Installs this build into a scratch prefix and checks what lands there.
if(KIROMOV_TESTS AND NOT WIN32)
  add_test(NAME install_layout
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install_test.sh
      ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
      ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_DOCDIR} ${KIROMOV_UNIT_DIR}
      ${KIROMOV_COMPLETION_DIR})
endif()
