# make package: three Debian packages from one install (cpack -G DEB):
#   libftpbridge0     the shared library (component runtime), with a shlibs file
#   libftpbridge-dev  headers, static library, .pc, CMake package (development)
#   ftpbridge         the command-line client, its manual page and completion
#                     (component cli, and what tools/ installs unnamed)
# each with its copyright file and a compressed changelog, the binaries
# stripped and their debug files in -dbgsym packages (usr/lib/debug/.build-id).
# Built from a RelWithDebInfo build installed under /usr (see the Makefile).
set(FTPBRIDGE_DEB_DIR "${PROJECT_BINARY_DIR}/debian")
set(FTPBRIDGE_DEB_MAINTAINER "ftpbridge developers <ftpbridge@example.org>")
string(TIMESTAMP FTPBRIDGE_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The copyright file and changelog of each package, in its doc folder.
foreach(package IN ITEMS libftpbridge0 libftpbridge-dev ftpbridge)
  set(doc "${FTPBRIDGE_DEB_DIR}/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(READ "${PROJECT_SOURCE_DIR}/LICENSE" licence)
  string(REGEX REPLACE "\n([^\n])" "\n \\1" licence_indented "${licence}")
  string(REGEX REPLACE "\n\n" "\n .\n" licence_indented "${licence_indented}")
  file(WRITE "${doc}/copyright"
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: ftpbridge\n\n"
       "Files: *\nCopyright: ftpbridge developers\nLicense: MIT\n ${licence_indented}\n")
  file(WRITE "${doc}/changelog"
       "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
       "  * Release ${PROJECT_VERSION}.\n\n"
       " -- ${FTPBRIDGE_DEB_MAINTAINER}  ${FTPBRIDGE_DEB_DATE}\n")
  # gzip -9n: no name or time stamp in the file, as Debian asks.
  execute_process(COMMAND gzip -9nf "${doc}/changelog")
endforeach()
install(FILES "${FTPBRIDGE_DEB_DIR}/libftpbridge0/copyright"
              "${FTPBRIDGE_DEB_DIR}/libftpbridge0/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/libftpbridge0" COMPONENT runtime
        EXCLUDE_FROM_ALL)
install(FILES "${FTPBRIDGE_DEB_DIR}/libftpbridge-dev/copyright"
              "${FTPBRIDGE_DEB_DIR}/libftpbridge-dev/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/libftpbridge-dev" COMPONENT development
        EXCLUDE_FROM_ALL)
install(FILES "${FTPBRIDGE_DEB_DIR}/ftpbridge/copyright"
              "${FTPBRIDGE_DEB_DIR}/ftpbridge/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/ftpbridge" COMPONENT cli
        EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME ftpbridge)
set(CPACK_PACKAGE_VENDOR "ftpbridge developers")
set(CPACK_PACKAGE_CONTACT "${FTPBRIDGE_DEB_MAINTAINER}")
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put the one summary in
# front of every package's description; each description below begins with
# its own synopsis line instead.
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
# CPack strips the binaries itself once it has copied their debug parts into
# the -dbgsym packages; stripping at install would leave nothing to copy.
set(CPACK_STRIP_FILES OFF)
# The manual page goes in compressed (gzip -9n).
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/CompressManPages.cmake")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL runtime development cli Unspecified)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FTPBRIDGE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/ftpbridge")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libftpbridge0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The shlibs file and an ldconfig trigger (no maintainer scripts).
file(WRITE "${FTPBRIDGE_DEB_DIR}/control/shlibs"
     "libftpbridge ${PROJECT_VERSION_MAJOR} libftpbridge0 (>= ${PROJECT_VERSION})\n")
file(WRITE "${FTPBRIDGE_DEB_DIR}/control/triggers" "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${FTPBRIDGE_DEB_DIR}/control/shlibs;${FTPBRIDGE_DEB_DIR}/control/triggers")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "FTP client library with a flat C interface
ftpbridge is an FTP and FTPS client library for C and C-calling hosts
(Python, C#, Pascal, VBA): logons through firewalls and proxies, TLS,
full listings and background transfers. This package holds the shared
library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libftpbridge-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libftpbridge0 (= ${PROJECT_VERSION}), libssl-dev")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_ARCHITECTURE_ANY ON)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "FTP client library with a flat C interface (development files)
ftpbridge is an FTP and FTPS client library for C and C-calling hosts.
This package holds the header, the static library, the pkg-config file
and the CMake package.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ftpbridge)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libftpbridge0 (= ${PROJECT_VERSION})")
# dpkg-shlibdeps looks for the library the client needs in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/src")
set(CPACK_DEBIAN_TOOL_DESCRIPTION "FTP and FTPS command-line client built on libftpbridge
ftpbridge lists, fetches and stores files on FTP servers, in the clear
or over TLS, from the command line.")

include(CPack)
cpack_add_component_group(tool)
cpack_add_component(runtime)
cpack_add_component(development)
cpack_add_component(cli GROUP tool)
# The manual page and the completion, installed by tools/ without a component.
cpack_add_component(Unspecified GROUP tool)
