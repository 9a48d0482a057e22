# Installs kiromov as a Unix tool:
#   PREFIX/bin/kiromov                            the program, nothing else
#   PREFIX/share/man/man1/kiromov.1               the manual page
#   PREFIX/share/doc/kiromov/KIROMOV.CFG.sample   a commented settings file
#
#   cmake --install build --prefix ~/.local
include(GNUInstallDirs)

install(TARGETS kiromov RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/man/kiromov.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/doc/KIROMOV.CFG.sample
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Installs this build into a scratch prefix and checks what lands there.
if(KIROMOV_TESTS AND NOT WIN32)
  add_test(NAME install_layout
    COMMAND sh ${PROJECT_SOURCE_DIR}/tests/install_test.sh
      ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
      ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR} ${CMAKE_INSTALL_DOCDIR})
endif()
