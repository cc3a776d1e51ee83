# The bare-libzip side of the load comparison.
target_link_libraries(content_bench PRIVATE PkgConfig::LIBZIP)
