# Coding benchmarks: encode_frame against bare libavcodec + libx264, decode_frame with
# conversion against bare decoding and scaling, heap allocations per picture.
foreach(bench IN ITEMS encode decode)
  add_executable(coding_${bench}_bench
    ${CMAKE_CURRENT_LIST_DIR}/coding_${bench}.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_counter.cpp)
  livecam_defaults(coding_${bench}_bench)
  target_link_libraries(coding_${bench}_bench PRIVATE livecam_coding livecam_test_support)
endforeach()
