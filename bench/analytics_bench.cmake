target_link_libraries(analytics_bench PRIVATE PkgConfig::SQLITE3 OpenSSL::Crypto PkgConfig::HTTPLIB)
# The ingest benchmark runs the tool's server; without the tool it is left out.
if(TARGET fenwix_tool)
  add_dependencies(analytics_bench fenwix_tool)
  target_compile_definitions(analytics_bench PRIVATE FENWIX_TOOL="$<TARGET_FILE:fenwix_tool>")
endif()
