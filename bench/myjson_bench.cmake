# The two libraries MyJson is compared with.
find_package(RapidJSON REQUIRED)
target_include_directories(myjson_bench SYSTEM PRIVATE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})
target_link_libraries(myjson_bench PRIVATE nlohmann_json::nlohmann_json)
