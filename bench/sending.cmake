# Sending benchmarks: glass-to-glass age through actor, relay and viewer; CPU time of the
# sending and the receiving process; heap allocations per frame in the actor's pipeline.
foreach(bench IN ITEMS glass_to_glass cpu)
  add_executable(sending_${bench}_bench ${CMAKE_CURRENT_LIST_DIR}/sending_${bench}.cpp)
  livecam_defaults(sending_${bench}_bench)
  target_link_libraries(sending_${bench}_bench PRIVATE
    livecam_sending livecam_receiving livecam_test_support)
  add_dependencies(sending_${bench}_bench livecam-relay)
endforeach()
target_link_libraries(sending_cpu_bench PRIVATE livecam_bench_thread_cpu)
add_executable(sending_allocations_bench ${CMAKE_CURRENT_LIST_DIR}/sending_allocations.cpp)
livecam_defaults(sending_allocations_bench)
target_link_libraries(sending_allocations_bench PRIVATE livecam_sending livecam_test_support)
add_dependencies(sending_allocations_bench livecam-relay)
