# The bench loads the hot-update tests' good module; it resolves the engine from libfenwix.so.
include(${PROJECT_SOURCE_DIR}/tests/engine/modules/Modules.cmake)
add_dependencies(hotupdate_bench ${FENWIX_HOT_MODULES})
target_compile_definitions(hotupdate_bench PRIVATE FENWIX_HOT_MODULE_DIR="${FENWIX_HOT_MODULE_DIR}")
