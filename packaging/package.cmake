# What an install holds, and the Debian package that CPack makes of it.
# Included by CMakeLists.txt once the program's target is defined, with
# ROMPEEL_LINK_STATIC saying whether the program is linked statically.
#
#   cmake --install   bin/rompeel, bin/rompeel-batch and bin/rompeel-pack,
#                     their manual pages in share/man/man1/ and
#                     share/doc/rompeel/copyright
#   cpack -G DEB      rompeel_<version>_<arch>.deb, installed under /usr: the
#                     programs (stripped), the manual pages compressed
#                     (rompeel.1.gz, rompeel-pack.1.gz), copyright, changelog.gz and, for the
#                     static program, its lintian override
#
# The files go into three install components: "program" (the program and
# copyright), "manual" (the uncompressed page) and "debian" (what only the
# package holds, left out of a plain install). The package is made of
# "program" and "debian".
include(GNUInstallDirs)

set(ROMPEEL_PACKAGING ${CMAKE_CURRENT_LIST_DIR})
set(ROMPEEL_GENERATED ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS rompeel rompeel-batch rompeel-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# A stripped install (cpack, cmake --install --strip) also drops the
# compilers' .comment and the .note section, as Debian's own packages do.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(rompeel_stripped IN ITEMS $<TARGET_FILE_NAME:rompeel> $<TARGET_FILE_NAME:rompeel-batch> $<TARGET_FILE_NAME:rompeel-pack>)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${rompeel_stripped}\"
          COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()" COMPONENT program)
endif()
install(FILES ${ROMPEEL_PACKAGING}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)

# The manual pages (rompeel's, rompeel-batch's and rompeel-pack's) with the project's
# version in their footer.
set(packaged_files)
foreach(page IN ITEMS rompeel rompeel-batch rompeel-pack)
  add_custom_command(OUTPUT ${ROMPEEL_GENERATED}/${page}.1
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/man/${page}.1 -DOUTPUT=${ROMPEEL_GENERATED}/${page}.1
            -DVERSION=${PROJECT_VERSION} -P ${ROMPEEL_PACKAGING}/manual_page.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}.1 ${ROMPEEL_PACKAGING}/manual_page.cmake
    COMMENT "Writing the manual page of ${page} ${PROJECT_VERSION}" VERBATIM)
  list(APPEND packaged_files ${ROMPEEL_GENERATED}/${page}.1)
  install(FILES ${ROMPEEL_GENERATED}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
endforeach()

# Debian compresses manual pages and changelogs with gzip; without it there
# is no package to make.
find_program(ROMPEEL_GZIP gzip)
if(ROMPEEL_GZIP)
  foreach(file IN ITEMS rompeel.1 rompeel-batch.1 rompeel-pack.1 changelog)
    if(file MATCHES "\\.1$")
      set(input ${ROMPEEL_GENERATED}/${file})
    else()
      set(input ${ROMPEEL_PACKAGING}/${file})
    endif()
    add_custom_command(OUTPUT ${ROMPEEL_GENERATED}/${file}.gz
      COMMAND ${CMAKE_COMMAND} -DGZIP=${ROMPEEL_GZIP} -DINPUT=${input}
              -DOUTPUT=${ROMPEEL_GENERATED}/${file}.gz -P ${ROMPEEL_PACKAGING}/gzip.cmake
      DEPENDS ${input} ${ROMPEEL_PACKAGING}/gzip.cmake VERBATIM)
    list(APPEND packaged_files ${ROMPEEL_GENERATED}/${file}.gz)
  endforeach()
  install(FILES ${ROMPEEL_GENERATED}/rompeel.1.gz ${ROMPEEL_GENERATED}/rompeel-batch.1.gz
    ${ROMPEEL_GENERATED}/rompeel-pack.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${ROMPEEL_GENERATED}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
  if(ROMPEEL_LINK_STATIC)
    install(FILES ${ROMPEEL_PACKAGING}/lintian-overrides RENAME rompeel
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
else()
  message(STATUS "gzip not found: no Debian package (cpack -G DEB) can be made")
endif()
add_custom_target(rompeel_packaged_files ALL DEPENDS ${packaged_files})
if(NOT ROMPEEL_GZIP)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME rompeel)
set(CPACK_PACKAGE_VENDOR "The rompeel developers")
set(CPACK_PACKAGE_CONTACT "rompeel developers <rompeel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "take apart PC BIOS ROM images into their modules")
set(CPACK_PACKAGE_DESCRIPTION [[
rompeel takes apart PC BIOS ROM images. It places an image, or a flash
image split over several part files, into a 1 MiB model of the real-mode
address space, recognises the image's layout, lists its modules and writes
each module to a file, decompressing the lh5-packed ones.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};rompeel;program;/"
  "${CMAKE_BINARY_DIR};rompeel;debian;/")
# The program is stripped in the package whatever the build type, and every
# directory in it is rwxr-xr-x whatever the umask.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The static program needs no shared library, so no other package; the
# dynamic one depends on what dpkg-shlibdeps finds it linked against.
if(ROMPEEL_LINK_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
