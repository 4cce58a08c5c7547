# What `cmake --install` puts under the prefix, by component:
#   runtime  liblivecam.so.0 and the logo the library draws (share/livecam/logo.bmp)
#   dev      headers, the liblivecam.so link, the CMake package and livecam.pc
#   relay    livecam-relay and its systemd unit
#   demo     livecam-demo
# On Windows only the library and the programs are installed (the DLL beside them in bin/).

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS livecam EXPORT livecam-targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(TARGETS livecam-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT relay)
if(TARGET livecam-demo)
  install(TARGETS livecam-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT demo)
  # The demo finds the library of its own prefix wherever that prefix is.
  file(RELATIVE_PATH library_from_programs ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(livecam-demo PROPERTIES INSTALL_RPATH "$ORIGIN/${library_from_programs}")
endif()
if(WIN32)
  return()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/skin/logo.bmp
  DESTINATION ${CMAKE_INSTALL_DATADIR}/livecam COMPONENT runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/livecam
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/livecam)
install(EXPORT livecam-targets NAMESPACE livecam:: DESTINATION ${package_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/livecam-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/livecam-config.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/livecam-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/livecam-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/livecam-config-version.cmake
  DESTINATION ${package_dir} COMPONENT dev)

# livecam.pc names the prefix it is installed under, which `cmake --install --prefix` or a
# package's staging may choose after configuring: it is written at install time.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(libdir \"${CMAKE_INSTALL_LIBDIR}\")
  set(includedir \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(version \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/livecam.pc.in\"
    \"\$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/livecam.pc\" @ONLY)
  message(STATUS \"Installing: \$ENV{DESTDIR}\${prefix}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/livecam.pc\")
" COMPONENT dev)

configure_file(${PROJECT_SOURCE_DIR}/tools/relay/linux/livecam-relay.service.in
  ${CMAKE_CURRENT_BINARY_DIR}/livecam-relay.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/livecam-relay.service
  DESTINATION lib/systemd/system COMPONENT relay)

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
