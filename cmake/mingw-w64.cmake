# Windows programs built on Linux with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64, its posix-threads compiler), and their tests run
# under wine:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's Linux libraries are no Windows ones: pkg-config finds
# nothing.
set(ENV{PKG_CONFIG_LIBDIR} "")
# One .exe each, with nothing to ship beside it: the C++ runtime and the
# threads library linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The tests run where the build is, through wine.
find_program(D10_WINE NAMES wine)
if(D10_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${D10_WINE})
endif()
