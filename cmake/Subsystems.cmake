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
# Under Wine it runs as one test while scripts/with-ftp-servers serves the
# real servers on the Linux side; the DLL goes beside a program that loads it.
function(ftpbridge_test_program name library)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${library} ftpbridge_test_support GTest::gtest
                        GTest::gtest_main)
  if(CMAKE_CROSSCOMPILING AND library STREQUAL "ftpbridge")
    ftpbridge_wine_test_with_servers(${name})
  elseif(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name}
             COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-ftp-servers
                     ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                         PROPERTIES LABELS "${name}" TIMEOUT 600)
  endif()
endfunction()

# A Windows test program that loads ftpbridge.dll, run under the emulator
# (Wine) as one test while scripts/with-ftp-servers serves the real servers
# on the Linux side. The DLL is copied beside the program, where Windows
# looks first.
function(ftpbridge_wine_test_with_servers target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ftpbridge>
            $<TARGET_FILE_DIR:${target}>)
  add_test(NAME ${target}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-ftp-servers
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${target} PROPERTIES TIMEOUT 900)
endfunction()
