# Build settings shared by every target of ours (not by third-party code).

if(LIVECAM_SANITIZE)
  add_compile_options(-fsanitize=${LIVECAM_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${LIVECAM_SANITIZE})
  # GCC cannot instrument the atomic_thread_fence inside Asio and warns with -Wtsan, which
  # -Werror turns into a failed build; the locks around it are still seen.
  if(LIVECAM_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()

# Warnings, include paths and the export define for one of our targets.
function(livecam_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  # Clang checks the locking that support/thread_annotations.h declares.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wthread-safety)
  endif()
  if(LIVECAM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE LIVECAM_BUILDING)
endfunction()

# One internal part of the library: a static archive of position-independent code,
# linked whole into liblivecam.so and directly into tests and tools.
function(livecam_part name)
  add_library(${name} STATIC ${ARGN})
  add_library(livecam::${name} ALIAS ${name})
  livecam_defaults(${name})
endfunction()

# A GoogleTest executable whose cases run as separate CTest tests.
# Usage: livecam_test(name SOURCES ... LIBRARIES ... [LABELS ...])
include(GoogleTest)
function(livecam_test name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  livecam_defaults(${name})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 300)
  if(arg_LABELS)
    list(APPEND properties LABELS "${arg_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${properties}
    DISCOVERY_TIMEOUT 60)
endfunction()
