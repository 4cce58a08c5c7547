# Viewer benchmarks: CPU time at 10 fps into 640 x 480, and start_view to the first picture.
add_executable(receiving_viewer_bench ${CMAKE_CURRENT_LIST_DIR}/receiving_viewer.cpp)
livecam_defaults(receiving_viewer_bench)
target_link_libraries(receiving_viewer_bench PRIVATE
  livecam_receiving livecam_stream_support livecam_bench_thread_cpu PkgConfig::FFMPEG)
add_dependencies(receiving_viewer_bench livecam-relay)

# The cost of a statistics call (viewer and actor) through the C interface while a stream runs
# through the relay.
add_executable(receiving_statistics_bench ${CMAKE_CURRENT_LIST_DIR}/receiving_statistics.cpp)
livecam_defaults(receiving_statistics_bench)
target_link_libraries(receiving_statistics_bench PRIVATE livecam_c_interface livecam_test_support)
add_dependencies(receiving_statistics_bench livecam-relay)
