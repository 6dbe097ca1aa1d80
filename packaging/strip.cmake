# Run by CPack on the staged files before it builds the package: strips the
# programs the way Debian's dh_strip does, symbols and the .comment and .note
# sections that nothing reads at run time.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*")
if(NOT programs)
  message(FATAL_ERROR "strip.cmake: no programs staged under "
                      "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_QZ_STRIP}" --strip-unneeded
                          --remove-section=.comment --remove-section=.note
                          "${program}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip.cmake: ${CPACK_QZ_STRIP} failed on ${program}")
  endif()
endforeach()
