# What `cmake --install` puts under the prefix:
#
#   bin/tovra, bin/tovra-design                 the container program, the designer's window
#   lib/tovra/tovra-window.so                   the window of `tovra show`
#   lib/libtovra_host.a, lib/libtovra_ctl.a     the platform and the controls, to link
#   lib/libTovraCtl.so                          the library file a container loads with dlopen
#   include/TovraCtl/host/*.h, .../ctl/*.h      their headers ("host/runtime/Runtime.h", "ctl/TovraCtl.h")
#   lib/cmake/TovraCtl/                         find_package(TovraCtl): TovraCtl::host, TovraCtl::ctl,
#                                               TovraCtl::TovraCtl (the module) and TovraCtl::tovra
#   lib/pkgconfig/tovractl.pc                   the same for pkg-config

include(CMakePackageConfigHelpers)

set(TOVRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TovraCtl)

set_target_properties(tovra_host PROPERTIES EXPORT_NAME host)
set_target_properties(tovra_ctl PROPERTIES EXPORT_NAME ctl)
add_library(TovraCtl::host ALIAS tovra_host)
add_library(TovraCtl::ctl ALIAS tovra_ctl)

install(TARGETS tovra_host tovra_ctl EXPORT TovraCtlTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS TovraCtl EXPORT TovraCtlTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET tovra)
  install(TARGETS tovra EXPORT TovraCtlTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The window of `tovra show` (loaded from LIBDIR/tovra) and the designer's window.
if(TARGET tovra_window)
  install(TARGETS tovra_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tovra)
endif()
if(TARGET tovra_designer)
  install(TARGETS tovra_designer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

foreach(folder host ctl)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/TovraCtl/${folder}
          FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT TovraCtlTargets NAMESPACE TovraCtl:: DESTINATION ${TOVRA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TovraCtlConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfig.cmake INSTALL_DESTINATION ${TOVRA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfigVersion.cmake
        DESTINATION ${TOVRA_CMAKE_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/tovractl.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tovractl.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tovractl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
