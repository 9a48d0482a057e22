# The resources of kiromov.exe on Windows, compiled by MinGW's windres: a
# version resource (Properties > Details) with the file and product version
# from the project's one version number, and the application manifest
# (dist/windows/kiromov.manifest: Windows 10 and 11, long paths).
enable_language(RC)

# The name and copyright lines of dist/copyright.
file(STRINGS ${PROJECT_SOURCE_DIR}/dist/copyright KIROMOV_DESCRIPTION LIMIT_COUNT 1)
file(STRINGS ${PROJECT_SOURCE_DIR}/dist/copyright KIROMOV_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
set(KIROMOV_VENDOR "KIROMOV maintainers")
set(KIROMOV_FILE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

set(KIROMOV_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(KIROMOV_MANIFEST ${KIROMOV_RESOURCE_DIR}/kiromov.manifest)
configure_file(${PROJECT_SOURCE_DIR}/dist/windows/kiromov.manifest ${KIROMOV_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/dist/windows/kiromov_resources.h.in
  ${KIROMOV_RESOURCE_DIR}/kiromov_resources.h @ONLY)

target_sources(kiromov PRIVATE ${PROJECT_SOURCE_DIR}/dist/windows/kiromov.rc)
target_include_directories(kiromov PRIVATE ${KIROMOV_RESOURCE_DIR})
set_property(SOURCE ${PROJECT_SOURCE_DIR}/dist/windows/kiromov.rc APPEND PROPERTY OBJECT_DEPENDS
  ${KIROMOV_MANIFEST} ${KIROMOV_RESOURCE_DIR}/kiromov_resources.h)
