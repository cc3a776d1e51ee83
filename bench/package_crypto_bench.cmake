target_link_libraries(package_crypto_bench PRIVATE OpenSSL::Crypto)
