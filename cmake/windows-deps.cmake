# The Windows program's libraries, built from Debian's source packages by
# scripts/build-windows-deps into a prefix in the build folder (static, so the programs need no
# DLL beside them). Each becomes an imported target named as on Linux.
set(WYVERN_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH
  "Prefix of the libraries built by scripts/build-windows-deps")

function(wyvern_windows_dep target file)
  cmake_parse_arguments(ARG "" "" "DEFINES;LIBS" ${ARGN})
  set(path "${WYVERN_WINDOWS_DEPS}/lib/${file}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: run scripts/build-windows-deps ${CMAKE_BINARY_DIR}")
  endif()
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${path}"
    INTERFACE_INCLUDE_DIRECTORIES "${WYVERN_WINDOWS_DEPS}/include"
    INTERFACE_COMPILE_DEFINITIONS "${ARG_DEFINES}"
    INTERFACE_LINK_LIBRARIES "${ARG_LIBS}")
endfunction()

# Of the system libraries they import, bcrypt and crypt32 are not known DLLs: their delay-loaded
# forms (cmake/windows.cmake).
wyvern_windows_dep(OpenSSL::Crypto libcrypto.a LIBS ws2_32 wyvern_delayed_crypt32 wyvern_delayed_bcrypt advapi32 user32)
wyvern_windows_dep(OpenSSL::SSL libssl.a LIBS OpenSSL::Crypto)
wyvern_windows_dep(wyvern_nghttp2 libnghttp2.a DEFINES NGHTTP2_STATICLIB)
wyvern_windows_dep(CURL::libcurl libcurl.a DEFINES CURL_STATICLIB
  LIBS wyvern_nghttp2 OpenSSL::SSL ws2_32 wyvern_delayed_crypt32 wyvern_delayed_bcrypt advapi32 iphlpapi)
wyvern_windows_dep(PkgConfig::SODIUM libsodium.a DEFINES SODIUM_STATIC)
wyvern_windows_dep(PkgConfig::IDN2 libidn2.a DEFINES IDN2_STATIC)
