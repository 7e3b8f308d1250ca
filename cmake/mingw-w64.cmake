# Cross build for Windows with Debian's MinGW-w64 toolchains (their "posix"
# flavour: std::thread and std::mutex need its POSIX threads). Used by
# scripts/windows-build; by hand:
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVELMOR_WINDOWS_ARCH=x86_64 -DVELMOR_WINDOWS_HEADERS=DIR -DVELMOR_WINDOWS_GTEST=DIR
#
# VELMOR_WINDOWS_ARCH: x86_64 (Win64, the default) or i686 (Win32).
set(CMAKE_SYSTEM_NAME Windows)
if(NOT VELMOR_WINDOWS_ARCH)
  set(VELMOR_WINDOWS_ARCH x86_64)
endif()
set(CMAKE_SYSTEM_PROCESSOR ${VELMOR_WINDOWS_ARCH})
# The try-compiles of the configuration read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_WINDOWS_ARCH VELMOR_WINDOWS_GTEST)

set(_triple ${VELMOR_WINDOWS_ARCH}-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar)
set(CMAKE_RANLIB ${_triple}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple} ${VELMOR_WINDOWS_GTEST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Win32: doubles computed in SSE2 registers, as Microsoft's compiler does for
# x86 by default, not in the x87's 80-bit ones (GCC's default for i686),
# whose extra precision rounds long sums differently from every other build.
if(VELMOR_WINDOWS_ARCH STREQUAL "i686")
  set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
  set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
endif()

# Executables carry the C++ runtime and the threads library within, so that
# Wine (or a Windows machine) needs no MinGW DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# ctest runs the tests through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
