# Small game modules the hot-update tests and the bench load. Built like a game's module: the
# installed headers only, no link to the library (the symbols come from the program that loads
# it). The sources are .cc so the test folder's *.cpp glob leaves them out of the test program.
include_guard(GLOBAL)

set(FENWIX_HOT_MODULE_DIR ${PROJECT_BINARY_DIR}/modules CACHE INTERNAL "")
set(FENWIX_HOT_MODULES "")
function(fenwix_hot_module name source)
  add_library(${name} MODULE ${CMAKE_CURRENT_LIST_DIR}/${source})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${FENWIX_HOT_MODULE_DIR}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_include_directories(${name} PRIVATE ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(${name} PRIVATE ${ARGN})
  set(FENWIX_HOT_MODULES ${FENWIX_HOT_MODULES} ${name} PARENT_SCOPE)
endfunction()

fenwix_hot_module(hot_good good.cc HOT_VARIANT=1)
# Same module name, other bytes.
fenwix_hot_module(hot_good_rebuilt good.cc HOT_VARIANT=2)
fenwix_hot_module(hot_wrong_abi wrong_abi.cc)
fenwix_hot_module(hot_no_entry no_entry.cc)
fenwix_hot_module(hot_no_record no_record.cc)
fenwix_hot_module(hot_throws throws.cc)
set(FENWIX_HOT_MODULES ${FENWIX_HOT_MODULES} CACHE INTERNAL "")
