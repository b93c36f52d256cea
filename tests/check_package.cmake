# Installs the build as a package would (DESTDIR, prefix /usr) into STAGE and
# checks that the program and its manual page land in usr/bin and
# usr/share/man/man1, and that the manual page renders without a warning
# (groff -man -ww -z). Without groff the rendering is reported as skipped.
file(REMOVE_RECURSE "${STAGE}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
  RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE installErrors)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installErrors}")
endif()
foreach(path usr/bin/rompeel usr/share/man/man1/rompeel.1)
  if(NOT EXISTS "${STAGE}/${path}")
    message(FATAL_ERROR "the package lacks ${path}")
  endif()
endforeach()
if(NOT IS_DIRECTORY "${STAGE}/usr/bin" OR IS_SYMLINK "${STAGE}/usr/bin/rompeel")
  message(FATAL_ERROR "usr/bin/rompeel is no program file")
endif()
file(READ "${MANUAL}" source)
file(READ "${STAGE}/usr/share/man/man1/rompeel.1" installedPage)
if(NOT source STREQUAL installedPage)
  message(FATAL_ERROR "the installed manual page differs from man/rompeel.1")
endif()

find_program(GROFF groff)
if(NOT GROFF)
  message("skipped: groff is not installed, the manual page is not rendered")
  return()
endif()
execute_process(COMMAND ${GROFF} -man -ww -z "${STAGE}/usr/share/man/man1/rompeel.1"
  RESULT_VARIABLE rendered OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(NOT rendered EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff -man -ww -z: ${warnings}")
endif()
message("package: usr/bin/rompeel and usr/share/man/man1/rompeel.1, rendered without warnings")
