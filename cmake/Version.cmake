# The project's version as a generated header, for the library's version
# export and the command-line client's --version:
#   #include "ftpbridge_version.h"  ->  FTPBRIDGE_VERSION_STRING "0.2.0" etc.
# Targets that need it link ftpbridge_version.
set(FTPBRIDGE_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
configure_file("${PROJECT_SOURCE_DIR}/cmake/templates/ftpbridge_version.h.in"
               "${FTPBRIDGE_GENERATED_DIR}/ftpbridge_version.h" @ONLY)
add_library(ftpbridge_version INTERFACE)
target_include_directories(ftpbridge_version INTERFACE
                           "$<BUILD_INTERFACE:${FTPBRIDGE_GENERATED_DIR}>")
