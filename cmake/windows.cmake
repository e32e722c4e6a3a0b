# The libraries of the Windows build, from the prefix scripts/windows-deps.sh filled (static
# OpenSSL, libcurl, libsodium; the one-header cpp-httplib) and Debian's mingw packages (zlib),
# under the same target names the Linux build finds them by. Header-only Boost and nlohmann-json
# are the build machine's own: they hold no system-specific code.
if(NOT VORN_WINDOWS_DEPS OR NOT EXISTS "${VORN_WINDOWS_DEPS}/lib/libcrypto.a")
  message(FATAL_ERROR "VORN_WINDOWS_DEPS does not hold the Windows libraries: run scripts/build-windows.sh")
endif()

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX WIN32_LEAN_AND_MEAN UNICODE _UNICODE)
# Everything static, the C and C++ runtimes and winpthreads too: nothing but the system's DLLs
# beside the executables.
add_link_options(-static -static-libgcc -static-libstdc++)

# Only these two folders of the build machine's headers, never /usr/include itself (its C
# headers are glibc's).
set(_host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${_host_headers}")
foreach(dir boost nlohmann)
  if(NOT EXISTS "${_host_headers}/${dir}")
    file(CREATE_LINK "/usr/include/${dir}" "${_host_headers}/${dir}" SYMBOLIC)
  endif()
endforeach()

find_package(Threads REQUIRED)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${_host_headers}")
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE "${_host_headers}")
# Asio on Windows: winsock, and its own WinSock start-up.
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

set(OPENSSL_ROOT_DIR "${VORN_WINDOWS_DEPS}")
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
# What static libcrypto needs from the system.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

find_package(CURL REQUIRED CONFIG PATHS "${VORN_WINDOWS_DEPS}" NO_DEFAULT_PATH)
if(NOT TARGET CURL::libcurl)
  message(FATAL_ERROR "the Windows libcurl in ${VORN_WINDOWS_DEPS} has no CURL::libcurl target")
endif()

add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION "${VORN_WINDOWS_DEPS}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VORN_WINDOWS_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# For the tests' fake servers: the one-header form, with TLS.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE "${VORN_WINDOWS_DEPS}/include")
target_compile_definitions(PkgConfig::HTTPLIB INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(PkgConfig::HTTPLIB INTERFACE OpenSSL::SSL OpenSSL::Crypto ws2_32)
