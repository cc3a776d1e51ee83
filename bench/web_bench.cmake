# The local server of the download benchmark is the tests' HTTP server.
target_include_directories(web_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(web_bench PRIVATE PkgConfig::HTTPLIB)
