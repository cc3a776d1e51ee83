# The drawing layer (src/render): SDL2 with SDL2_image and SDL2_ttf. Not part of libfenwix.so, so
# the engine a game links stays headless; an object library, so each program that draws (the
# tool, the tests, the benchmarks) gets its objects next to the engine it links, as for the test
# support.
include_guard(GLOBAL)

pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2 SDL2_image SDL2_ttf)

file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/render ${CMAKE_BINARY_DIR}/generated/fenwix/render SYMBOLIC)
file(GLOB fenwix_render_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/render/*.cpp)
add_library(fenwix_render OBJECT ${fenwix_render_sources})
target_compile_options(fenwix_render PRIVATE -Wall -Wextra)
target_include_directories(fenwix_render PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(fenwix_render PUBLIC PkgConfig::SDL2 nlohmann_json::nlohmann_json)
