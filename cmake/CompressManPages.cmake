# CPack pre-build script: compresses the manual pages of the staged packages
# (gzip -9n, as Debian asks) before they are packed.
message(STATUS "compressing manual pages under ${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_DIRECTORY}/*.[1-9]")
list(FILTER pages INCLUDE REGEX "/share/man/man[1-9]/[^/]+\\.[1-9]$")
foreach(page IN LISTS pages)
  execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${page}")
  endif()
endforeach()
