# Installs the built library into a scratch prefix and builds examples/consumer against it,
# as a game project would: the game and a game-code module. Then runs the game, which loads
# the module into its player. Before that, every installed header must compile on its own
# against the installed tree (an installed header never includes one that is not installed).
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/fenwix/*.h)
set(all_headers "")
foreach(header IN LISTS headers)
  string(APPEND all_headers "#include <${header}>\n")
endforeach()
file(WRITE ${WORK}/all_headers.cpp "${all_headers}")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${prefix}/include ${WORK}/all_headers.cpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "the installed headers do not compile by themselves:\n${out}\n${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/examples/consumer -B ${WORK}/build
                        -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "consumer configure failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "consumer build failed:\n${out}\n${err}")
endif()
execute_process(COMMAND ${WORK}/build/consumer ${WORK}/build/spinner.so RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "consumer failed: ${rc}\n${out}\n${err}")
endif()
message(STATUS "consumer said: ${out}${err}")

# The demo game's module builds against the install on its own, as a game team's would.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/examples/demo/module -B ${WORK}/demo-module
                        -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/demo-module
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(rc OR NOT EXISTS ${WORK}/demo-module/bin/demo_game.so)
  message(FATAL_ERROR "the demo's module does not build against the install:\n${out}\n${err}")
endif()
