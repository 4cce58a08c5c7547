# Transport benchmarks: receiver ingest against bare recvfrom; relay forwarding against a bare
# receive-and-send loop; heap allocations per datagram in sender, receiver and relay.
add_executable(transport_ingest_bench ${CMAKE_CURRENT_LIST_DIR}/transport_ingest.cpp)
livecam_defaults(transport_ingest_bench)
target_link_libraries(transport_ingest_bench PRIVATE livecam_transport livecam_test_support)

add_executable(transport_relay_bench ${CMAKE_CURRENT_LIST_DIR}/transport_relay.cpp)
livecam_defaults(transport_relay_bench)
target_link_libraries(transport_relay_bench PRIVATE livecam_transport livecam_test_support)
add_dependencies(transport_relay_bench livecam-relay)

add_executable(transport_allocations_bench
  ${CMAKE_CURRENT_LIST_DIR}/transport_allocations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/allocation_counter.cpp)
livecam_defaults(transport_allocations_bench)
target_link_libraries(transport_allocations_bench PRIVATE livecam_transport livecam_relay_core
  livecam_test_support)
