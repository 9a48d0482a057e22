# Cross-builds kiromov.exe and its tests for 64-bit Windows with Debian's
# MinGW-w64 compilers (package g++-mingw-w64-x86-64), and runs the tests
# under Wine:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-windows && ctest --test-dir build-windows
#
# The compilers of the posix thread model: the program itself uses no
# threads, but GoogleTest needs std::mutex, which the win32 model of GCC 12
# lacks. With -static the winpthreads library is linked in, so the .exe
# files still need no DLL of the compiler's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIROMOV_MINGW_TRIPLET x86_64-w64-mingw32)
# GoogleTest's project also enables C.
find_program(CMAKE_C_COMPILER NAMES ${KIROMOV_MINGW_TRIPLET}-gcc-posix ${KIROMOV_MINGW_TRIPLET}-gcc
  REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KIROMOV_MINGW_TRIPLET}-g++-posix ${KIROMOV_MINGW_TRIPLET}-g++
  REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KIROMOV_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KIROMOV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: the C and C++ runtimes are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest (and the test discovery of gtest_discover_tests) runs the .exe
# files through Wine. KIROMOV_WINE names another loader.
set(KIROMOV_WINE "/usr/lib/wine/wine64" CACHE FILEPATH "Wine loader that runs the Windows tests")
set(CMAKE_CROSSCOMPILING_EMULATOR ${KIROMOV_WINE})
