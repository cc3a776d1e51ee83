# Every build setting of Fenwix lives here, with its default; docs/SETTINGS.md explains each.
# They reach the code through the generated header fenwix/BuildSettings.h.

set(FENWIX_HASH_SALT_PREFIX "fenwix" CACHE STRING
    "Prefix of the salt mixed into package entry names and package keys")

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.h.in
               ${CMAKE_BINARY_DIR}/generated/fenwix/BuildSettings.h @ONLY)
