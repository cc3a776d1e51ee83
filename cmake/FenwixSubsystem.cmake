# One static library per folder of src/, so the layering is enforced by the linker and a
# half-written subsystem never breaks the build of another one. The shared library that
# games link (Fenwix::fenwix) is made of all of them.

set(FENWIX_SUBSYSTEMS "" CACHE INTERNAL "")

# The mark on what the library exports (docs/ARCHITECTURE.md, "Public surface").
configure_file(${CMAKE_CURRENT_LIST_DIR}/Export.h.in ${CMAKE_BINARY_DIR}/generated/fenwix/Export.h COPYONLY)

# The folders that `deps` stands for: a declared subsystem with no folder yet stands for its own
# dependencies, so the layering written down for it holds once the folder arrives.
function(fenwix_resolve_deps out)
  set(resolved "")
  foreach(dep IN LISTS ARGN)
    if(TARGET fenwix_${dep})
      list(APPEND resolved ${dep})
    else()
      get_property(pending GLOBAL PROPERTY FENWIX_PENDING_DEPS_${dep} SET)
      if(NOT pending)
        message(FATAL_ERROR "fenwix_subsystem: '${dep}' is used before it is declared")
      endif()
      get_property(inner_deps GLOBAL PROPERTY FENWIX_PENDING_DEPS_${dep})
      fenwix_resolve_deps(inner ${inner_deps})
      list(APPEND resolved ${inner})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES resolved)
  set(${out} ${resolved} PARENT_SCOPE)
endfunction()

function(fenwix_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  # No folder, no target: an empty library would only pretend the subsystem exists.
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/src/${name})
    set_property(GLOBAL PROPERTY FENWIX_PENDING_DEPS_${name} ${ARG_DEPS})
    return()
  endif()
  fenwix_resolve_deps(deps ${ARG_DEPS})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  set(target fenwix_${name})
  # Code includes every header by its installed name, "fenwix/<folder>/X.h"; in the build tree
  # that name is a link to the folder, so the include path never holds src/ itself.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated/fenwix)
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${CMAKE_BINARY_DIR}/generated/fenwix/${name} SYMBOLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    # These objects make up libfenwix.so: only what is marked FENWIX_API leaves it.
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    file(GLOB_RECURSE headers ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
    fenwix_precompile(${target} IF_USED <nlohmann/json.hpp> FILES ${sources} ${headers})
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope}
      $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>)
  foreach(dep IN LISTS deps)
    target_link_libraries(${target} ${scope} fenwix_${dep})
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${target} ${scope} ${ARG_LIBS})
  endif()
  set(FENWIX_SUBSYSTEMS ${FENWIX_SUBSYSTEMS} ${name} CACHE INTERNAL "")
endfunction()

function(fenwix_aggregate_library)
  set(parts "")
  foreach(name IN LISTS FENWIX_SUBSYSTEMS)
    get_target_property(kind fenwix_${name} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      list(APPEND parts fenwix_${name})
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/generated/fenwix_empty.cpp "// the library is its parts\n")
  add_library(fenwix SHARED ${CMAKE_BINARY_DIR}/generated/fenwix_empty.cpp)
  add_library(Fenwix::fenwix ALIAS fenwix)
  set_target_properties(fenwix PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # The parts' objects go in directly: linking the archives whole clashes with the same
  # archives arriving again through the parts' dependencies on each other.
  foreach(part IN LISTS parts)
    target_sources(fenwix PRIVATE $<TARGET_OBJECTS:${part}>)
    target_link_libraries(fenwix PRIVATE $<TARGET_PROPERTY:${part},INTERFACE_LINK_LIBRARIES>)
  endforeach()
  target_include_directories(fenwix PUBLIC
      $<BUILD_INTERFACE:${CMAKE_BINARY_DIR}/generated>
      $<INSTALL_INTERFACE:include>)
  target_compile_features(fenwix PUBLIC cxx_std_20)
  target_link_libraries(fenwix PUBLIC nlohmann_json::nlohmann_json)
endfunction()
