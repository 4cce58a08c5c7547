# Display benchmark: draw_frame per picture against a bare put-image, and heap allocations
# per picture.
add_executable(display_draw_bench ${CMAKE_CURRENT_LIST_DIR}/display_draw.cpp)
livecam_defaults(display_draw_bench)
target_link_libraries(display_draw_bench PRIVATE livecam_display livecam_test_support)
