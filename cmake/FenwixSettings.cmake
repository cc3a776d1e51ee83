# Every build setting of Fenwix lives here, with its default; docs/SETTINGS.md explains each.
# They reach the code through the generated header fenwix/BuildSettings.h.

set(FENWIX_HASH_SALT_PREFIX "fenwix.pk" CACHE STRING
    "Prefix of the salt mixed into package entry names and package keys (9 ASCII characters)")

# Build folders configured before the prefix had its fixed length keep the old 6-character
# default in their cache; move them to the current one rather than failing.
if(FENWIX_HASH_SALT_PREFIX STREQUAL "fenwix")
  set(FENWIX_HASH_SALT_PREFIX "fenwix.pk" CACHE STRING
      "Prefix of the salt mixed into package entry names and package keys (9 ASCII characters)" FORCE)
endif()

# The six endpoint bases: an https scheme and a host, no path, no trailing slash.
set(FENWIX_API_BASE_1 "https://api1.fenwix.example" CACHE STRING "API base 1 (WeChat, Kuaishou)")
set(FENWIX_API_BASE_2 "https://api2.fenwix.example" CACHE STRING "API base 2 (the publisher's channels)")
set(FENWIX_API_BASE_3 "https://api3.fenwix.example" CACHE STRING "API base 3 (every other channel)")
set(FENWIX_UPDATE_BASE_P "https://update-p.fenwix.example" CACHE STRING
    "Update server of the publisher's channels, WeChat and Kuaishou")
set(FENWIX_UPDATE_BASE_M1 "https://update-m1.fenwix.example" CACHE STRING
    "First update server of every other channel")
set(FENWIX_UPDATE_BASE_M2 "https://update-m2.fenwix.example" CACHE STRING
    "Second update server of every other channel")

# Certificates every https transfer trusts: a PEM bundle file, as the running game sees the path
# (a string, not made absolute here). Empty: libcurl's own default, the system's bundle (on
# Debian /etc/ssl/certs/ca-certificates.crt).
set(FENWIX_CA_BUNDLE "" CACHE STRING
    "PEM file of the certificate authorities https transfers trust (empty: the system's bundle)")

# Public half of the Ed25519 key that signs remote content catalogs: 64 hex digits, or empty
# (the default), in which case every remote catalog is refused (docs/CONTENT.md).
set(FENWIX_CONTENT_PUBLIC_KEY "" CACHE STRING "Ed25519 public key (hex) that remote content catalogs must be signed by")
string(LENGTH "${FENWIX_CONTENT_PUBLIC_KEY}" _fenwix_key_length)
if(NOT _fenwix_key_length EQUAL 0 AND (NOT _fenwix_key_length EQUAL 64 OR NOT FENWIX_CONTENT_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$"))
  message(FATAL_ERROR "FENWIX_CONTENT_PUBLIC_KEY must be 64 hex digits or empty")
endif()

# The application identifier of the channel build: the build whose splash shows the channel's
# logo before the publisher's. A reverse-domain name.
set(FENWIX_CHANNEL_BUILD_IDENTIFIER "com.fenwix.game.channel" CACHE STRING
    "Application identifier of the channel build (its splash shows the channel's logo first)")

# A salt prefix of another length would silently produce packages no shipped build can read.
string(LENGTH "${FENWIX_HASH_SALT_PREFIX}" _fenwix_salt_length)
if(NOT _fenwix_salt_length EQUAL 9 OR NOT FENWIX_HASH_SALT_PREFIX MATCHES "^[!-~]+$")
  message(FATAL_ERROR "FENWIX_HASH_SALT_PREFIX must be 9 printable ASCII characters without spaces, "
                      "got '${FENWIX_HASH_SALT_PREFIX}'")
endif()
foreach(_fenwix_base FENWIX_API_BASE_1 FENWIX_API_BASE_2 FENWIX_API_BASE_3
                     FENWIX_UPDATE_BASE_P FENWIX_UPDATE_BASE_M1 FENWIX_UPDATE_BASE_M2)
  if(NOT "${${_fenwix_base}}" MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?$")
    message(FATAL_ERROR "${_fenwix_base} must be https:// and a host (optionally :port) "
                        "with no path, got '${${_fenwix_base}}'")
  endif()
endforeach()

if(NOT FENWIX_CHANNEL_BUILD_IDENTIFIER MATCHES "^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+$")
  message(FATAL_ERROR "FENWIX_CHANNEL_BUILD_IDENTIFIER must be a reverse-domain name such as com.example.app, "
                      "got '${FENWIX_CHANNEL_BUILD_IDENTIFIER}'")
endif()

# It lands in a C string literal.
if(FENWIX_CA_BUNDLE MATCHES "[\"\\\n]")
  message(FATAL_ERROR "FENWIX_CA_BUNDLE must not contain quotes, backslashes or line ends, got '${FENWIX_CA_BUNDLE}'")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/fenwix/BuildSettings.h @ONLY)
