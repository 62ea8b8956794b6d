# Access checks against a bare map lookup.
find_package(benchmark REQUIRED)
add_executable(quorvel_access_bench access_authority_bench.cpp)
target_link_libraries(quorvel_access_bench PRIVATE quorvel_access benchmark::benchmark)
