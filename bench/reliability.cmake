# Reliability benchmarks: pictures shown under seeded network faults, and a junk flood with
# memory before and after. Both print BENCH lines for scripts/bench.
foreach(name faults flood)
  add_executable(reliability_${name}_bench ${CMAKE_CURRENT_LIST_DIR}/reliability_${name}.cpp)
  livecam_defaults(reliability_${name}_bench)
  target_link_libraries(reliability_${name}_bench PRIVATE livecam_stream_support)
  add_dependencies(reliability_${name}_bench livecam-relay)
endforeach()

# Attacks on the relay from an open network: forged and unanswered view requests, a request
# flood, squatted actor ids, an attacker for a keyed actor's id, the join time; BENCH lines.
add_executable(relay_attacks_bench ${CMAKE_CURRENT_LIST_DIR}/relay_attacks.cpp)
livecam_defaults(relay_attacks_bench)
target_link_libraries(relay_attacks_bench PRIVATE livecam_stream_support livecam_sending)
add_dependencies(relay_attacks_bench livecam-relay)
