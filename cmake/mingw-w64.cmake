# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX thread model, for
# std::thread) and runs what it builds under Wine. VORN_WINDOWS_DEPS names the prefix that
# scripts/windows-deps.sh filled with static OpenSSL, libcurl and libsodium.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_STRIP ${_triple}-strip CACHE FILEPATH "")

if(NOT VORN_WINDOWS_DEPS AND DEFINED ENV{VORN_WINDOWS_DEPS})
  set(VORN_WINDOWS_DEPS "$ENV{VORN_WINDOWS_DEPS}")
endif()
set(VORN_WINDOWS_DEPS "${VORN_WINDOWS_DEPS}" CACHE PATH "Prefix of the static Windows libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH "${VORN_WINDOWS_DEPS}" /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first, so nothing but the system's DLLs sits beside the executables.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
