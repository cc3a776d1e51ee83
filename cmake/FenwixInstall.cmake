include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Headers keep their subsystem folders below one prefix: #include <fenwix/fixedpoint/Fix64.h>.
# Internals stay behind: every detail/ folder, and the headers below that only their own
# folder's sources include. An installed header never includes one of them
# (tests/install_consumer.cmake compiles every installed header to show it).
set(FENWIX_INTERNAL_HEADERS
    package/PackagePipeline.h   # what extraction and update share
    sdk/MyJsonArena.h           # the JSON tree's node memory
    sdk/MyJsonText.h            # the JSON tree's reader and writers
)
set(internal_patterns "")
foreach(header IN LISTS FENWIX_INTERNAL_HEADERS)
  list(APPEND internal_patterns REGEX "/${header}$" EXCLUDE)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fenwix
        FILES_MATCHING PATTERN "*.h"
        PATTERN "detail" EXCLUDE
        PATTERN "render" EXCLUDE   # the drawing layer is the tool's, not the library's
        ${internal_patterns})
install(FILES ${CMAKE_BINARY_DIR}/generated/fenwix/BuildSettings.h
              ${CMAKE_BINARY_DIR}/generated/fenwix/Export.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fenwix)

install(TARGETS fenwix EXPORT FenwixTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET fenwix_tool)
  install(TARGETS fenwix_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(TARGETS fenwix_draw LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})  # beside the tool, which loads it
endif()

install(EXPORT FenwixTargets NAMESPACE Fenwix::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Fenwix)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/FenwixConfig.cmake.in
    ${CMAKE_BINARY_DIR}/FenwixConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Fenwix)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/FenwixConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/FenwixConfig.cmake ${CMAKE_BINARY_DIR}/FenwixConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Fenwix)
