# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads
# variant, which has std::thread). Everything is linked statically, so
# ftpbridge.dll and the programs need only the system's own DLLs. Programs
# built here run under Wine as the cross-compiling emulator.
#
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# Header-only libraries of the build machine that the command-line client
# uses (CLI11, nlohmann-json). Only their own folders are made visible, never
# the rest of /usr/include, through a folder of links in the build tree and
# the package configurations beside this file.
set(mingw_host_headers "${CMAKE_BINARY_DIR}/mingw-host-headers")
file(MAKE_DIRECTORY "${mingw_host_headers}")
foreach(dir CLI nlohmann)
  if(EXISTS /usr/include/${dir} AND NOT EXISTS "${mingw_host_headers}/${dir}")
    file(CREATE_LINK /usr/include/${dir} "${mingw_host_headers}/${dir}" SYMBOLIC)
  endif()
endforeach()
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES "${mingw_host_headers}")
set(FTPBRIDGE_MINGW_HOST_HEADERS "${mingw_host_headers}")
set(CLI11_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw" CACHE PATH "")
set(nlohmann_json_DIR "${CMAKE_CURRENT_LIST_DIR}/mingw" CACHE PATH "")
