# What the Windows build takes instead of the Linux system packages: libsodium, FFmpeg and
# x264 built from Debian's sources into LIVECAM_WINDOWS_DEPS (scripts/windows-deps), Boost's
# header-only Asio and System from the host's headers, GoogleTest from its Debian source tree,
# and Wine to run the tests.

set(LIVECAM_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps/prefix" CACHE PATH
    "Prefix holding the static libsodium, FFmpeg and x264 for Windows")
foreach(module libsodium libavcodec)
  if(NOT EXISTS "${LIVECAM_WINDOWS_DEPS}/lib/pkgconfig/${module}.pc")
    message(FATAL_ERROR
            "No Windows ${module} in ${LIVECAM_WINDOWS_DEPS}: run scripts/windows-deps first")
  endif()
endforeach()

# One self-contained DLL and self-contained programs: the C and C++ runtimes and winpthread
# are linked in statically.
add_link_options(-static -static-libgcc -static-libstdc++)
# Asio waits on its sockets with select rather than an I/O completion port: under Wine, the
# completion of a receive that met a datagram longer than its buffer came back with a corrupt
# error code.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX BOOST_ASIO_DISABLE_IOCP)

# The toolchain finds only libraries under its root paths; the prefix is one of them.
list(APPEND CMAKE_FIND_ROOT_PATH "${LIVECAM_WINDOWS_DEPS}")
set(ENV{PKG_CONFIG_LIBDIR} "${LIVECAM_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static --define-prefix)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libswscale libavutil)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
# libsodium's headers want SODIUM_STATIC defined when the library is linked statically (else
# they mark its functions for a DLL); its .pc file does not add it.
set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)

# Boost.Asio and Boost.System are header-only; only the boost/ folder of the host's headers
# is exposed, so that no Linux header can be picked up by mistake.
set(boost_headers "${CMAKE_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${boost_headers}")
file(CREATE_LINK /usr/include/boost "${boost_headers}/boost" SYMBOLIC)
add_library(windows_boost_system INTERFACE)
target_include_directories(windows_boost_system SYSTEM INTERFACE "${boost_headers}")
target_link_libraries(windows_boost_system INTERFACE ws2_32 mswsock)
add_library(Boost::system ALIAS windows_boost_system)
add_library(Boost::headers ALIAS windows_boost_system)

# GoogleTest built with the cross compiler from Debian's source tree.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
# Its own CMake project defines the GTest:: targets.
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)

# Tests and programs run under Wine, in a prefix of this build's own.
set(LIVECAM_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
