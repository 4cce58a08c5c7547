# Capture benchmark: the camera layer's per-frame hand-over (conversion into the slot, take,
# return) against a plain copy of one frame.
add_executable(capture_handover_bench ${CMAKE_CURRENT_LIST_DIR}/capture_handover.cpp)
livecam_defaults(capture_handover_bench)
target_link_libraries(capture_handover_bench PRIVATE livecam_capture livecam_capture_test_support)

# Capture pacing with the real clock: frames a second that reach the callback from the test
# camera, and how old each frame is when it arrives, against the requested 10 frames a second.
add_executable(capture_rate_bench ${CMAKE_CURRENT_LIST_DIR}/capture_rate.cpp)
livecam_defaults(capture_rate_bench)
target_link_libraries(capture_rate_bench PRIVATE livecam_capture livecam_capture_test_support)
