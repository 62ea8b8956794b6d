# The page bridge benchmark: "greet" round trips over each transport against the bare engine's.
pkg_check_modules(PAGE_BRIDGE_BENCH_WEBKITGTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 libsoup-3.0)
add_executable(quorvel-bench-raw-round-trip raw_round_trip.cpp)
target_link_libraries(quorvel-bench-raw-round-trip PRIVATE PkgConfig::PAGE_BRIDGE_BENCH_WEBKITGTK)

if(TARGET quorvel-e2e)
  find_program(BENCH_PYTHON3 NAMES python3 REQUIRED)
  add_custom_target(bench-page-bridge
    COMMAND ${BENCH_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/bench_page_bridge.py
      --app $<TARGET_FILE:quorvel-e2e> --raw $<TARGET_FILE:quorvel-bench-raw-round-trip> --port ${QUORVEL_E2E_PORT}
    DEPENDS quorvel-e2e quorvel-bench-raw-round-trip
    USES_TERMINAL
    COMMENT "Benchmarking the page bridge")
endif()

# Channel throughput for 1 KiB, 64 KiB and 1 MiB messages against the bare engine's round trips.
if(TARGET quorvel-e2e)
  add_custom_target(bench-channels
    COMMAND ${BENCH_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/bench_channels.py
      --app $<TARGET_FILE:quorvel-e2e> --raw $<TARGET_FILE:quorvel-bench-raw-round-trip> --port ${QUORVEL_E2E_PORT}
    DEPENDS quorvel-e2e quorvel-bench-raw-round-trip
    USES_TERMINAL
    COMMENT "Benchmarking channels")
endif()

# The bridge soak: a page of the starter page's build drives a long mix of invocations over both
# transports with reloads between segments, and checks every answer (bench_bridge_soak.py).
if(TARGET quorvel-e2e)
  add_executable(quorvel-bench-bridge-soak bridge_soak_main.cpp)
  quorvel_embed_scripts(quorvel-bench-bridge-soak NAMESPACE quorvel::bench FUNCTION soakScript HEADER bench/bridge_soak_script.h
    SCRIPTS bridge_soak.js ../tests/e2e/transport_watch.js)
  target_compile_definitions(quorvel-bench-bridge-soak PRIVATE QUORVEL_BENCH_FIXTURE_PORT=${QUORVEL_E2E_PORT})
  target_link_libraries(quorvel-bench-bridge-soak PRIVATE quorvel_app)
  quorvel_link_chat_url(quorvel-bench-bridge-soak "quorvel://localhost/index.html")
  add_custom_target(bench-bridge-soak
    COMMAND ${BENCH_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/bench_bridge_soak.py
      --app $<TARGET_FILE:quorvel-bench-bridge-soak> --port ${QUORVEL_E2E_PORT}
    DEPENDS quorvel-bench-bridge-soak
    USES_TERMINAL
    COMMENT "Soaking the page bridge")
  add_custom_target(bench-bridge-soak-short
    COMMAND ${BENCH_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/bench_bridge_soak.py --short
      --app $<TARGET_FILE:quorvel-bench-bridge-soak> --port ${QUORVEL_E2E_PORT}
    DEPENDS quorvel-bench-bridge-soak
    USES_TERMINAL
    COMMENT "Soaking the page bridge (short)")
endif()
