# Precompiled headers (FENWIX_PCH): the system and third-party headers a target's sources use
# are parsed once per target instead of once per file. Only headers that never change with the
# project go in, so an edit to the project's own headers never rebuilds a PCH. Each target gets
# its own: the targets' flags and definitions differ, so none can reuse another's.
include_guard(GLOBAL)

# Standard headers nearly every file of ours includes; cheap next to what they save.
set(FENWIX_PCH_STD
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
    <mutex> <optional> <sstream> <stdexcept> <string> <string_view> <thread> <unordered_map>
    <utility> <vector>)

# The text of `files` and of every "support/X.h" they reach, to see which headers they use.
function(fenwix_pch_text out)
  set(text "")
  set(seen "")
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending file)
    if(file IN_LIST seen OR NOT EXISTS ${file})
      continue()
    endif()
    list(APPEND seen ${file})
    file(READ ${file} content)
    string(APPEND text "${content}\n")
    string(REGEX MATCHALL "#include \"support/[A-Za-z0-9_]+\\.h\"" reached "${content}")
    foreach(inc IN LISTS reached)
      string(REGEX REPLACE "#include \"(support/[A-Za-z0-9_]+\\.h)\"" "\\1" name "${inc}")
      list(APPEND pending ${PROJECT_SOURCE_DIR}/tests/${name})
    endforeach()
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Gives `target` a PCH of FENWIX_PCH_STD, `ALWAYS` headers, and each of `IF_USED` that one of
# `FILES` (or a test support header they include) includes.
function(fenwix_precompile target)
  # Clang only. GCC 12 loads these PCHs (150 to 200 MB) about as slowly as it parses the headers,
  # so a test file compiles no faster, and it drops the headers' `#pragma GCC diagnostic` from
  # a PCH, which brings back the false alarms libstdc++ silences in its string copies.
  if(NOT FENWIX_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "ALWAYS;IF_USED;FILES" ${ARGN})
  # Building the PCH costs about one file's compile: a target of a few files would not gain.
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(count LESS 4)
    return()
  endif()
  set(headers ${FENWIX_PCH_STD} ${ARG_ALWAYS})
  if(ARG_IF_USED)
    fenwix_pch_text(text ${ARG_FILES})
    foreach(header IN LISTS ARG_IF_USED)
      string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${header}")
      if(text MATCHES "#include ${pattern}")
        list(APPEND headers ${header})
      endif()
    endforeach()
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
