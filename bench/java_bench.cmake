# The bridge's JNI back end against bare JNI: needs jni.h and the benchmark's own Java class.
if(FENWIX_WITH_JNI)
  add_jar(java_bench_classes SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/java/enginebench/Target.java
      OUTPUT_NAME fenwix-bench OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
  add_dependencies(java_bench java_bench_classes)
  target_include_directories(java_bench SYSTEM PRIVATE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
  target_compile_definitions(java_bench PRIVATE FENWIX_WITH_JNI=1
      FENWIX_BENCH_JAR="${PROJECT_BINARY_DIR}/java/fenwix-bench.jar")
endif()
