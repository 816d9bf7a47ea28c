# Installation: the shared library with its SONAME links, the public header, a CMake package
# (find_package(KvoEmail) gives KvoEmail::kvoemail) and a pkg-config file (kvoemail.pc).
# Both package files find the prefix from their own location, so a copy installed with
# `cmake --install <build> --prefix <anywhere>` works where it lands.
include(CMakePackageConfigHelpers)

# The same name inside this build as for a user of the installed package.
add_library(KvoEmail::kvoemail ALIAS kvoemail)

set(KVO_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/KvoEmail)

# The include directory comes with the target's own INSTALL_INTERFACE path.
install(TARGETS kvoemail EXPORT KvoEmailTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/kvo_email.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT KvoEmailTargets NAMESPACE KvoEmail::
  DESTINATION ${KVO_PACKAGE_DIR} COMPONENT development)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KvoEmailConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KvoEmailConfig.cmake INSTALL_DESTINATION ${KVO_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KvoEmailConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KvoEmailConfig.cmake ${PROJECT_BINARY_DIR}/KvoEmailConfigVersion.cmake
  DESTINATION ${KVO_PACKAGE_DIR} COMPONENT development)

# pkg-config: the prefix is found relative to the .pc file (${pcfiledir}).
file(RELATIVE_PATH KVO_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KVO_PC_TO_PREFIX "${KVO_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(KVO_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(KVO_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/kvoemail.pc.in ${PROJECT_BINARY_DIR}/kvoemail.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kvoemail.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
