# cmake --install: the headers, the shared library (versioned SONAME), the
# static library, the command-line client and its manual page, a relocatable
# CMake package (find_package(ftpbridge CONFIG) -> ftpbridge::ftpbridge) and
# ftpbridge.pc for pkg-config. Every installed path is relative to the prefix
# chosen at install time (--prefix, DESTDIR), never the configured one.
include(CMakePackageConfigHelpers)

set(FTPBRIDGE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/ftpbridge")

install(FILES "${PROJECT_SOURCE_DIR}/include/ftpbridge.h"
              "${PROJECT_SOURCE_DIR}/include/ftpbridge_logon.h"
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}" COMPONENT development)
install(TARGETS ftpbridge ftpbridge_static EXPORT ftpbridgeTargets
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT runtime
                NAMELINK_COMPONENT development
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT development
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
# The manual page and the bash completion are installed by tools/.
if(TARGET ftpbridge_cli)
  install(TARGETS ftpbridge_cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
          COMPONENT cli)
endif()

install(EXPORT ftpbridgeTargets NAMESPACE ftpbridge::
        DESTINATION "${FTPBRIDGE_CMAKE_DIR}" COMPONENT development)

# What the package configuration must find again for the static library.
set(FTPBRIDGE_FIND_DEPENDENCIES "")
set(pc_requires_private "")
set(pc_libs_private "")
foreach(lib IN LISTS FTPBRIDGE_SYSTEM_LIBS)
  if(lib STREQUAL "Threads::Threads")
    string(APPEND FTPBRIDGE_FIND_DEPENDENCIES "find_dependency(Threads)\n")
    list(APPEND pc_libs_private -pthread)
  elseif(lib MATCHES "^OpenSSL::")
    if(NOT FTPBRIDGE_FIND_DEPENDENCIES MATCHES "OpenSSL")
      string(APPEND FTPBRIDGE_FIND_DEPENDENCIES "find_dependency(OpenSSL 3)\n")
      list(APPEND pc_requires_private "libssl libcrypto")
    endif()
  elseif(lib MATCHES "^[A-Za-z0-9_]+$")
    list(APPEND pc_libs_private "-l${lib}")
  else()
    message(FATAL_ERROR "Install.cmake: no pkg-config form for ${lib}")
  endif()
endforeach()
if(NOT MSVC)
  list(APPEND pc_libs_private -lstdc++)
endif()
list(JOIN pc_libs_private " " FTPBRIDGE_PC_LIBS_PRIVATE)
list(JOIN pc_requires_private " " FTPBRIDGE_PC_REQUIRES_PRIVATE)

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/templates/ftpbridgeConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/ftpbridgeConfig.cmake"
  INSTALL_DESTINATION "${FTPBRIDGE_CMAKE_DIR}")
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/package/ftpbridgeConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/ftpbridgeConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/ftpbridgeConfigVersion.cmake"
        DESTINATION "${FTPBRIDGE_CMAKE_DIR}" COMPONENT development)

# pkg-config: the prefix is found from the .pc file's own place.
set(pc_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR must be relative for a relocatable install")
endif()
file(RELATIVE_PATH FTPBRIDGE_PC_TO_PREFIX "/prefix/${pc_dir}" "/prefix")
string(REGEX REPLACE "/$" "" FTPBRIDGE_PC_TO_PREFIX "${FTPBRIDGE_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/templates/ftpbridge.pc.in"
               "${PROJECT_BINARY_DIR}/package/ftpbridge.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/package/ftpbridge.pc"
        DESTINATION "${pc_dir}" COMPONENT development)

install(FILES "${PROJECT_SOURCE_DIR}/LICENSE"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ftpbridge" COMPONENT runtime)

include(${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake)
