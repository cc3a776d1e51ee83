# The Java bridge's JNI back end (src/engine/java): jni.h at compile time; libjvm.so is opened
# only when a JVM is started, so nothing that never starts one depends on it (nor on a JDK at
# run time). The project's java/ sources become one jar, the default class path of that JVM.
# Without a JDK the bridge builds with the stand-in back end only.
find_package(Java 11 COMPONENTS Development)
# FindJNI looks below JAVA_HOME; without one, the JDK is the one javac belongs to.
if(Java_FOUND AND NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME)
  file(REAL_PATH ${Java_JAVAC_EXECUTABLE} javac_real)
  get_filename_component(jdk_bin ${javac_real} DIRECTORY)
  get_filename_component(JAVA_HOME ${jdk_bin} DIRECTORY)
endif()
find_package(JNI COMPONENTS JVM)
if(Java_FOUND AND JNI_FOUND AND TARGET fenwix_engine)
  include(UseJava)
  set(CMAKE_JAVA_COMPILE_FLAGS -encoding UTF-8 -Xlint:all -Werror)
  file(GLOB_RECURSE fenwix_java_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/java/*.java)
  add_jar(fenwix_java SOURCES ${fenwix_java_sources} OUTPUT_NAME fenwix OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
  set(FENWIX_JAVA_JAR ${PROJECT_BINARY_DIR}/java/fenwix.jar CACHE INTERNAL "")
  # The JVM's own headers are not -Wall clean: SYSTEM keeps their warnings out.
  target_include_directories(fenwix_engine SYSTEM PRIVATE ${JAVA_INCLUDE_PATH} ${JAVA_INCLUDE_PATH2})
  set_source_files_properties(${PROJECT_SOURCE_DIR}/src/engine/java/JniBackend.cpp PROPERTIES
      COMPILE_DEFINITIONS "FENWIX_WITH_JNI=1;FENWIX_JVM_LIBRARY=\"${JAVA_JVM_LIBRARY}\";FENWIX_JAVA_CLASS_PATH=\"${FENWIX_JAVA_JAR}\"")
  add_dependencies(fenwix_engine fenwix_java)
  set(FENWIX_WITH_JNI ON CACHE INTERNAL "")
else()
  message(STATUS "Java bridge: no JDK found, the JNI back end is left out")
  set(FENWIX_WITH_JNI OFF CACHE INTERNAL "")
endif()

# The classes the bridge tests call (tests/engine/fixtures/java), in a jar of their own.
if(FENWIX_WITH_JNI AND FENWIX_BUILD_TESTS)
  file(GLOB_RECURSE fenwix_java_test_sources CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/tests/engine/fixtures/java/*.java)
  add_jar(fenwix_java_tests SOURCES ${fenwix_java_test_sources} INCLUDE_JARS fenwix_java
      OUTPUT_NAME fenwix-tests OUTPUT_DIR ${PROJECT_BINARY_DIR}/java)
endif()
