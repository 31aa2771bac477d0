include(${PROJECT_SOURCE_DIR}/cmake/Sources.cmake)

# Stops the configure step when a folder holds a file that its list in
# cmake/Sources.cmake leaves out (a file added without listing it would
# otherwise be silently left out of the build or the tests).
function(ftpbridge_check_listed dir pattern)
  file(GLOB present RELATIVE "${PROJECT_SOURCE_DIR}/${dir}" "${PROJECT_SOURCE_DIR}/${dir}/${pattern}")
  foreach(f IN LISTS present)
    if(NOT f IN_LIST ARGN)
      message(FATAL_ERROR "${dir}/${f} is not listed in cmake/Sources.cmake")
    endif()
  endforeach()
endfunction()

# Sources of a layer of src/, from its list: full paths, with files ending in
# _posix or _win32 taken only on their own platform.
function(ftpbridge_sources out layer)
  ftpbridge_check_listed(src/${layer} "*.cpp" ${FTPBRIDGE_SOURCES_${layer}})
  set(kept "")
  foreach(f IN LISTS FTPBRIDGE_SOURCES_${layer})
    if(f MATCHES "_win32\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(f MATCHES "_posix\\.cpp$" AND WIN32)
      continue()
    endif()
    list(APPEND kept "${PROJECT_SOURCE_DIR}/src/${layer}/${f}")
  endforeach()
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# A GoogleTest binary <suite>_tests from the listed tests of tests/<suite>/,
# linked with the static library. The suites of tests/library that use only
# the exports go into library_tests, linked with the shared library (the DLL
# on Windows) as hosts load it; the rest into library_internal_tests.
function(ftpbridge_test_binary suite)
  ftpbridge_check_listed(tests/${suite} "*_test.cpp" ${FTPBRIDGE_TESTS_${suite}})
  if(NOT FTPBRIDGE_TESTS_${suite})
    return()
  endif()
  list(TRANSFORM FTPBRIDGE_TESTS_${suite} PREPEND "${PROJECT_SOURCE_DIR}/tests/${suite}/"
       OUTPUT_VARIABLE srcs)
  if(NOT suite STREQUAL "library")
    ftpbridge_test_program(${suite}_tests ftpbridge_static ${srcs})
    return()
  endif()
  set(export_srcs "")
  foreach(f IN LISTS FTPBRIDGE_EXPORT_TESTS_library)
    if(NOT f IN_LIST FTPBRIDGE_TESTS_library)
      message(FATAL_ERROR "tests/library/${f} is in FTPBRIDGE_EXPORT_TESTS_library only")
    endif()
    list(APPEND export_srcs "${PROJECT_SOURCE_DIR}/tests/library/${f}")
  endforeach()
  set(internal_srcs ${srcs})
  list(REMOVE_ITEM internal_srcs ${export_srcs})
  ftpbridge_test_program(library_tests ftpbridge ${export_srcs})
  ftpbridge_test_program(library_internal_tests ftpbridge_static ${internal_srcs})
endfunction()

# A GoogleTest binary linked with `library` (ftpbridge or ftpbridge_static).
# Under Wine it runs as one test with the real servers it uses.
function(ftpbridge_test_program name library)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${library} ftpbridge_test_support GTest::gtest
                        GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING)
    ftpbridge_wine_servers(servers ${name})
    set(dll OFF)
    if(library STREQUAL "ftpbridge")
      set(dll ON)
    endif()
    if(servers STREQUAL "")
      ftpbridge_wine_test_with_servers(${name} NO_SERVERS DLL ${dll})
    else()
      ftpbridge_wine_test_with_servers(${name} SERVERS "${servers}" DLL ${dll})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS "${name}" TIMEOUT 600)
  endif()
endfunction()

# The real servers (scripts/with-ftp-servers names, comma-separated) that a
# Windows test program's cases use: plain, TLS, TLS with the certificates
# that must be refused, and on ::1, as its cases on Linux start them.
function(ftpbridge_wine_servers out program)
  set(plain vsftpd proftpd pure-ftpd pyftpdlib)
  list(TRANSFORM plain APPEND -tls OUTPUT_VARIABLE tls)
  list(TRANSFORM tls APPEND -wrongname OUTPUT_VARIABLE wrongname)
  list(TRANSFORM tls APPEND -expired OUTPUT_VARIABLE expired)
  list(TRANSFORM tls APPEND -notyetvalid OUTPUT_VARIABLE notyetvalid)
  list(TRANSFORM tls APPEND -clientauth OUTPUT_VARIABLE clientauth)
  list(TRANSFORM tls APPEND -ipv4only OUTPUT_VARIABLE ipv4only)
  list(TRANSFORM tls APPEND -ipv6 OUTPUT_VARIABLE tls_ipv6)
  list(TRANSFORM tls APPEND -ipv6only-ipv6 OUTPUT_VARIABLE ipv6only)
  list(TRANSFORM plain APPEND -ipv6 OUTPUT_VARIABLE ipv6)
  if(program STREQUAL "ftp_tests")
    set(servers ${plain} ${tls} ${wrongname} ${expired} ${notyetvalid} ${clientauth} ${ipv4only}
                ${tls_ipv6} ${ipv6only})
  elseif(program STREQUAL "integration_tests")
    set(servers ${plain} ${tls} vsftpd-implicit ${ipv6})
  elseif(program MATCHES "^(library|library_internal)_tests$")
    set(servers ${plain} ${tls})
  elseif(program STREQUAL "tools_tests")
    set(servers ${plain} pyftpdlib-tls pyftpdlib-ipv6)
  else()
    set(servers "")
  endif()
  list(JOIN servers "," joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# A Windows test program run under the emulator (Wine) as one test, while
# scripts/with-ftp-servers serves the SERVERS (comma-separated; all when not
# given, none with NO_SERVERS) on the Linux side. With DLL true (the
# default), ftpbridge.dll is copied beside the program, where Windows looks
# first. Further arguments go to the program.
function(ftpbridge_wine_test_with_servers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_SERVERS" "SERVERS;DLL" "")
  if(NOT DEFINED arg_DLL OR arg_DLL)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ftpbridge>
              $<TARGET_FILE_DIR:${target}>)
  endif()
  if(arg_NO_SERVERS)
    set(command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
  elseif(DEFINED arg_SERVERS)
    set(command ${PROJECT_SOURCE_DIR}/scripts/with-ftp-servers --only ${arg_SERVERS}
                ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
  else()
    set(command ${PROJECT_SOURCE_DIR}/scripts/with-ftp-servers
                ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}>)
  endif()
  add_test(NAME ${target} COMMAND ${command} ${arg_UNPARSED_ARGUMENTS})
  set_tests_properties(${target} PROPERTIES TIMEOUT 900)
endfunction()
