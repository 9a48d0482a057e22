# Makes the Windows installer from dist/windows/kiromov.wxs, at build time:
#
#   cmake -DWIXL=wixl -DMSIBUILD=msibuild -DWXS=kiromov.wxs -DFILES=dir
#         -DVERSION=x.y.z -DFILE_VERSION=a.b.c.d -DOUT=kiromov.msi -P make_msi.cmake
#
# FILES holds what the installer carries (kiromov.exe, KIROMOV.CFG.sample,
# README.txt, MANUAL.txt, NOTICE.txt); VERSION is the package's,
# FILE_VERSION that of the version resource of kiromov.exe, which wixl does
# not read: the installer replaces the program by its version, the other
# files by their contents. wixl knows no Environment and no
# RemoveFile element, so the rows they would make are added to the package
# afterwards with msibuild, together with the actions that carry them out:
#   PATH       "=-": set on install, taken out on uninstall; "[~];" puts
#              the directory at the end of the user's PATH
#   KIROMOV.CFG  the user's settings file, removed on uninstall (2) with
#              the component Program; an upgrade keeps it, since the
#              component stays installed
cmake_minimum_required(VERSION 3.20)

foreach(var WIXL MSIBUILD WXS FILES VERSION FILE_VERSION OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make_msi.cmake: ${var} is not set")
  endif()
endforeach()

file(REMOVE "${OUT}")
# wixl takes the files' paths relative to where it runs.
execute_process(
  COMMAND "${WIXL}" -a x64 -D "Version=${VERSION}" -D "SourceDir=." -o "${OUT}" "${WXS}"
  WORKING_DIRECTORY "${FILES}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "wixl failed: ${status}")
endif()

set(tick "`")
execute_process(
  COMMAND "${MSIBUILD}" "${OUT}"
    -q "CREATE TABLE ${tick}Environment${tick} (${tick}Environment${tick} CHAR(72) NOT NULL, ${tick}Name${tick} CHAR(255) NOT NULL LOCALIZABLE, ${tick}Value${tick} CHAR(255) LOCALIZABLE, ${tick}Component_${tick} CHAR(72) NOT NULL PRIMARY KEY ${tick}Environment${tick})"
    -q "INSERT INTO ${tick}Environment${tick} (${tick}Environment${tick}, ${tick}Name${tick}, ${tick}Value${tick}, ${tick}Component_${tick}) VALUES ('UserPath', '=-PATH', '[~];[INSTALLDIR]', 'Program')"
    -q "INSERT INTO ${tick}RemoveFile${tick} (${tick}FileKey${tick}, ${tick}Component_${tick}, ${tick}FileName${tick}, ${tick}DirProperty${tick}, ${tick}InstallMode${tick}) VALUES ('UserSettings', 'Program', 'KIROMOV.CFG', 'INSTALLDIR', 2)"
    -q "INSERT INTO ${tick}InstallExecuteSequence${tick} (${tick}Action${tick}, ${tick}Sequence${tick}) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO ${tick}InstallExecuteSequence${tick} (${tick}Action${tick}, ${tick}Sequence${tick}) VALUES ('WriteEnvironmentStrings', 5200)"
    -q "UPDATE ${tick}File${tick} SET ${tick}Version${tick} = '${FILE_VERSION}' WHERE ${tick}File${tick} = 'kiromov.exe'"
    -q "DELETE FROM ${tick}MsiFileHash${tick} WHERE ${tick}File_${tick} = 'kiromov.exe'"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "msibuild failed: ${status}")
endif()
