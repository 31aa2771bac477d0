# cmake -DHEADER=ftpbridge.h -DMAP=exports.map -DDEF=exports.def -P GenerateExports.cmake
#
# Writes the export lists of the shared library from the public header: the
# name before the "(" of every FTPBRIDGE_API declaration, comments and
# preprocessor lines left out. exports.map is the GNU ld version script
# (everything else local, so no C++ runtime symbol leaks), exports.def the
# DLL's export table. A file is rewritten only when its text changes.
cmake_minimum_required(VERSION 3.25)
file(READ "${HEADER}" text)

# Comments: /* ... */ (CMake's regular expressions have no lazy repeat).
set(plain "")
while(TRUE)
  string(FIND "${text}" "/*" open)
  if(open EQUAL -1)
    string(APPEND plain "${text}")
    break()
  endif()
  string(SUBSTRING "${text}" 0 ${open} before)
  string(APPEND plain "${before} ")
  math(EXPR after "${open} + 2")
  string(SUBSTRING "${text}" ${after} -1 text)
  string(FIND "${text}" "*/" close)
  if(close EQUAL -1)
    set(text "")
  else()
    math(EXPR after "${close} + 2")
    string(SUBSTRING "${text}" ${after} -1 text)
  endif()
endwhile()
string(REGEX REPLACE "//[^\n]*" "" plain "${plain}")
# Preprocessor lines, continued ones included.
string(REGEX REPLACE "\\\\\n" " " plain "${plain}")
string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" plain "${plain}")

string(REGEX MATCHALL "FTPBRIDGE_API[^;(]*\\(" declarations "${plain}")
set(names "")
foreach(declaration IN LISTS declarations)
  if(declaration MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t\r\n]*\\($")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
if(NOT names)
  message(FATAL_ERROR "no FTPBRIDGE_API declaration found in ${HEADER}")
endif()

set(map "/* Generated from include/ftpbridge.h at build time; do not edit. */\n{\n  global:\n")
set(def "; Generated from include/ftpbridge.h at build time; do not edit.\nLIBRARY ftpbridge.dll\nEXPORTS\n")
# Names the Windows API also has: the DLL exports them for hosts that bind
# by name, but they stay out of the import library (PRIVATE), so that a C
# host linking it still reaches the system's function of that name (C hosts
# call the prefixed twin, ftpbridge_SetFileTime).
set(windows_api_names SetFileTime)
foreach(name IN LISTS names)
  string(APPEND map "    ${name};\n")
  if(name IN_LIST windows_api_names)
    string(APPEND def "  ${name} PRIVATE\n")
  else()
    string(APPEND def "  ${name}\n")
  endif()
endforeach()
string(APPEND map "  local:\n    *;\n};\n")

function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()
write_if_changed("${MAP}" "${map}")
write_if_changed("${DEF}" "${def}")
