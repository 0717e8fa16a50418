# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged files of the Debian
# package, before the package is made: compresses the manual pages and the
# changelog with gzip -9n, as Debian policy asks (-n: no name or time stamp
# in the file, so the same sources give the same package), and removes the
# .comment and .note sections that CPack's plain strip leaves in programs,
# as dh_strip does.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_ORLECTA_STRIP}" --remove-section=.comment
    --remove-section=.note "${program}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip ${program}: ${status}")
  endif()
endforeach()
file(GLOB_RECURSE documents
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man*/*"
  "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog")
foreach(document IN LISTS documents)
  if(document MATCHES "\\.gz$")
    continue()
  endif()
  execute_process(COMMAND gzip -9nf "${document}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${document}: ${status}")
  endif()
endforeach()
