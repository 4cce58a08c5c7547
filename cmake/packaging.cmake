# Debian packages of the install components, made by CPack (scripts/package):
#   liblivecam0      runtime: the library and the logo it draws
#   liblivecam-dev   dev: headers, CMake package, pkg-config file
#   livecam-relay    relay: the relay program and its systemd unit
#   livecam-demo     demo: the demo host, which runs the relay it finds beside it
# Only for a top-level build, so that a host's own CPack set-up stays its own.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME livecam)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "livecam developers <livecam@localhost>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime dev relay demo)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on system libraries come from dpkg-shlibdeps; those on liblivecam0, which is
# not installed yet, are written out below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
set(same_version "(= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME liblivecam0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "live one-way camera video between two places
The livecam library for host applications: an actor captures a camera, encodes
it as H.264 and sends it through a relay on UDP port 3001; a viewer receives one
actor's video and draws it into a window.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME liblivecam-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "liblivecam0 ${same_version}")
set(CPACK_DEBIAN_DEV_DESCRIPTION "live one-way camera video - development files
Headers of the C++ and C interfaces of liblivecam, its CMake package
(find_package(livecam CONFIG), target livecam::livecam) and livecam.pc.")

set(CPACK_DEBIAN_RELAY_PACKAGE_NAME livecam-relay)
set(CPACK_DEBIAN_RELAY_PACKAGE_SECTION net)
set(CPACK_DEBIAN_RELAY_DESCRIPTION "live one-way camera video - forwarding relay
livecam-relay forwards the video of livecam actors to the viewers that ask for
it, on UDP port 3001, with the systemd service livecam-relay.service.")
set(CPACK_DEBIAN_RELAY_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_LIST_DIR}/debian/relay/postinst
  ${CMAKE_CURRENT_LIST_DIR}/debian/relay/prerm
  ${CMAKE_CURRENT_LIST_DIR}/debian/relay/postrm)

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME livecam-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_SECTION video)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "liblivecam0 ${same_version}, livecam-relay ${same_version}")
set(CPACK_DEBIAN_DEMO_DESCRIPTION "live one-way camera video - demo host
livecam-demo shows a camera sent through a local relay and received again,
side by side in one X11 window.")

include(CPack)
