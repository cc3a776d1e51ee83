# Code that uses the library without being part of it: the test support (a test player, console
# capture) and the demo game's components. Both are object libraries, so each program that links
# them gets their objects next to the engine it links: the unit tests the static parts, the tool,
# benchmarks and fuzz targets libfenwix.so. Object files also keep the demo's self-registering
# types, which an archive would drop.
include_guard(GLOBAL)

file(GLOB fenwix_testsupport_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(fenwix_testsupport OBJECT ${fenwix_testsupport_sources})
target_compile_options(fenwix_testsupport PRIVATE -Wall -Wextra)
# Reached as "support/Name.h".
target_include_directories(fenwix_testsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(fenwix_testsupport PUBLIC nlohmann_json::nlohmann_json)

file(GLOB fenwix_demo_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/demo/code/*.cpp)
add_library(fenwix_demo OBJECT ${fenwix_demo_sources})
target_compile_options(fenwix_demo PRIVATE -Wall -Wextra)
target_include_directories(fenwix_demo PUBLIC ${PROJECT_SOURCE_DIR}/examples/demo/code ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(fenwix_demo PUBLIC nlohmann_json::nlohmann_json)
