# The floors call OpenSSL directly.
target_link_libraries(services_bench PRIVATE OpenSSL::Crypto)
