# Reliability benchmarks: pictures shown under seeded network faults, and a junk flood with
# memory before and after. Both print BENCH lines for scripts/bench.
foreach(name faults flood)
  add_executable(reliability_${name}_bench ${CMAKE_CURRENT_LIST_DIR}/reliability_${name}.cpp)
  livecam_defaults(reliability_${name}_bench)
  target_link_libraries(reliability_${name}_bench PRIVATE livecam_reliability_fixtures)
  add_dependencies(reliability_${name}_bench livecam-relay)
endforeach()
