# What `cmake --install` puts under the prefix:
#
#   bin/tovra, bin/tovra-design                 the container program, the designer's window
#   lib/tovra/tovra-window.so                   the window of `tovra show`
#   lib/tovra/tovra_lv2ui.so                    the LV2 UI library `tovra lv2 bundle` copies into bundles
#   lib/libtovractl.a                           the screen API and all it stands on, to link
#   lib/libTovraCtl.so                          the library file a container loads with dlopen
#   include/TovraCtl/tovractl/*.h, ...          the public headers (cmake/PublicHeaders.txt):
#                                               <tovractl/Screen.h>, <tovractl/Control.h>, ...
#   lib/cmake/TovraCtl/                         find_package(TovraCtl): TovraCtl::tovractl,
#                                               TovraCtl::TovraCtl (the module) and TovraCtl::tovra
#   lib/pkgconfig/tovractl.pc                   the same for pkg-config (relocatable)

include(CMakePackageConfigHelpers)

set(TOVRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TovraCtl)
add_library(TovraCtl::tovractl ALIAS tovractl)

install(TARGETS tovractl EXPORT TovraCtlTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS TovraCtl EXPORT TovraCtlTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET tovra)
  install(TARGETS tovra EXPORT TovraCtlTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Beside the program in LIBDIR/tovra: the window of `tovra show` and the LV2
# UI library that `tovra lv2 bundle` copies; the designer's window.
if(TARGET tovra_window)
  install(TARGETS tovra_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tovra)
endif()
if(TARGET tovra_lv2ui)
  install(TARGETS tovra_lv2ui LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tovra)
endif()
if(TARGET tovra_designer)
  install(TARGETS tovra_designer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The public headers, and nothing else of the tree.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/PublicHeaders.txt TOVRA_PUBLIC_HEADERS REGEX "^[a-z]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/PublicHeaders.txt)
foreach(header ${TOVRA_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/TovraCtl/${folder})
endforeach()

install(EXPORT TovraCtlTargets NAMESPACE TovraCtl:: DESTINATION ${TOVRA_CMAKE_DIR})
if(TARGET tovra_x11_objects)
  set(TOVRA_WITH_X11 ON)
else()
  set(TOVRA_WITH_X11 OFF)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TovraCtlConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfig.cmake INSTALL_DESTINATION ${TOVRA_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/TovraCtlConfigVersion.cmake
        DESTINATION ${TOVRA_CMAKE_DIR})

# pkg-config's file finds the prefix from where it lies, so that the
# installed tree may move; a plain `c++ main.cpp $(pkg-config --cflags --libs
# tovractl)` links the archive with what it needs.
file(RELATIVE_PATH TOVRA_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TOVRA_PC_PREFIX "${TOVRA_PC_PREFIX}")
set(TOVRA_PC_REQUIRES "freetype2 fontconfig libpng")
if(TOVRA_WITH_X11)
  string(APPEND TOVRA_PC_REQUIRES " x11 x11-xcb xcb xext")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/tovractl.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tovractl.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tovractl.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
