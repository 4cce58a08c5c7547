# Capture benchmark: the camera layer's per-frame hand-over (conversion into the slot, take,
# return) against a plain copy of one frame.
add_executable(capture_handover_bench ${CMAKE_CURRENT_LIST_DIR}/capture_handover.cpp)
livecam_defaults(capture_handover_bench)
target_link_libraries(capture_handover_bench PRIVATE livecam_capture livecam_capture_test_support)
