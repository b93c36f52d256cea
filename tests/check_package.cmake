# Checks what the build installs, in one of two ways:
#
# - With STAGE: installs the build as a package would (DESTDIR, prefix /usr)
#   into STAGE and checks that the program, its manual page and copyright
#   land in usr/bin, usr/share/man/man1 and usr/share/doc/rompeel, that the
#   page is MANUAL (man/rompeel.1) whose .TH line shows "rompeel VERSION" as
#   its source (the footer), and that it renders without a warning
#   (groff -man -ww -z). Without groff the rendering is reported as skipped.
# - With DEB: makes the Debian package with CPACK (cpack -G DEB) into the
#   scratch folder DEB and checks it with dpkg-deb: its fields (Version is
#   VERSION, Depends as the linking (STATIC) needs), that it holds exactly the
#   expected files, owned by root with 0755/0644 modes and listed in md5sums,
#   that the program is stripped (READELF) and takes apart a sample image
#   (made by SAMPLES), that the compressed manual page shows VERSION, and,
#   where lintian is installed, that lintian reports no error or warning.
#   Without dpkg-deb (or a CPack configuration) it is reported as skipped.

# The source field of a .TH line (title, section, date, source, manual).
function(th_source line out)
  if(line MATCHES "^\\.TH +[^ \"]+ +[^ \"]+ +([^ \"]+|\"[^\"]*\") +([^ \"]+|\"[^\"]*\")")
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "(no .TH line: ${line})" PARENT_SCOPE)
  endif()
endfunction()

function(first_line text out)
  string(REGEX REPLACE "\n.*" "" line "${text}")
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command} failed (${status}):\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(wantedSource "\"rompeel ${VERSION}\"")

if(DEFINED STAGE)
  file(READ "${MANUAL}" source)
  first_line("${source}" sourceTh)
  th_source("${sourceTh}" sourceField)
  if(NOT sourceField STREQUAL wantedSource)
    message(FATAL_ERROR "man/rompeel.1 names ${sourceField} in its .TH line, the project is ${wantedSource}: ${sourceTh}")
  endif()
  file(REMOVE_RECURSE "${STAGE}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${STAGE} ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
    RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE installErrors)
  if(NOT installed EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${installErrors}")
  endif()
  foreach(path usr/bin/rompeel usr/bin/rompeel-batch usr/bin/rompeel-pack usr/share/man/man1/rompeel.1
               usr/share/man/man1/rompeel-batch.1 usr/share/man/man1/rompeel-pack.1 usr/share/doc/rompeel/copyright)
    if(NOT EXISTS "${STAGE}/${path}")
      message(FATAL_ERROR "the package lacks ${path}")
    endif()
  endforeach()
  if(NOT IS_DIRECTORY "${STAGE}/usr/bin" OR IS_SYMLINK "${STAGE}/usr/bin/rompeel")
    message(FATAL_ERROR "usr/bin/rompeel is no program file")
  endif()
  file(READ "${STAGE}/usr/share/man/man1/rompeel.1" installedPage)
  if(NOT source STREQUAL installedPage)
    message(FATAL_ERROR "the installed manual page differs from man/rompeel.1")
  endif()

  find_program(GROFF groff)
  if(NOT GROFF)
    message("skipped: groff is not installed, the manual page is not rendered")
    return()
  endif()
  foreach(page rompeel rompeel-batch rompeel-pack)
    execute_process(COMMAND ${GROFF} -man -ww -z "${STAGE}/usr/share/man/man1/${page}.1"
      RESULT_VARIABLE rendered OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
    if(NOT rendered EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff -man -ww -z ${page}.1: ${warnings}")
    endif()
  endforeach()
  message("package: usr/bin/rompeel, usr/share/man/man1/rompeel.1 (rompeel ${VERSION}) and copyright, rendered without warnings")
  return()
endif()

# The Debian package.
find_program(DPKG_DEB dpkg-deb)
find_program(GZIP gzip)
if(NOT EXISTS "${BUILD}/CPackConfig.cmake")
  message("skipped: no Debian package: the build has no CPack configuration (gzip was not found)")
  return()
endif()
if(NOT DPKG_DEB OR NOT GZIP)
  message("skipped: no Debian package: dpkg-deb or gzip is not installed")
  return()
endif()
file(REMOVE_RECURSE "${DEB}")
run(${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${DEB})
file(GLOB packages "${DEB}/*.deb")
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages (expected one): ${packages}")
endif()
set(package "${packages}")

# The fields.
run(${DPKG_DEB} -f ${package})
set(control "\n${output}")
foreach(field Package Version Architecture)
  if(control MATCHES "\n${field}: ([^\n]*)")
    set(${field} "${CMAKE_MATCH_1}")
  endif()
endforeach()
find_program(DPKG dpkg)
set(wantedArchitecture "${Architecture}")
if(DPKG)
  run(${DPKG} --print-architecture)
  string(STRIP "${output}" wantedArchitecture)
endif()
if(NOT Package STREQUAL "rompeel" OR NOT Version STREQUAL VERSION
   OR NOT Architecture STREQUAL wantedArchitecture OR NOT Architecture)
  message(FATAL_ERROR "expected Package rompeel, Version ${VERSION}, Architecture ${wantedArchitecture}:${control}")
endif()
get_filename_component(name "${package}" NAME)
if(NOT name STREQUAL "rompeel_${VERSION}_${Architecture}.deb")
  message(FATAL_ERROR "the package is named ${name}")
endif()
if(NOT control MATCHES "\nDescription: [^\n]+\n [^\n]+")
  message(FATAL_ERROR "the package has no one-line and extended description:${control}")
endif()
if(STATIC)
  if(control MATCHES "\n(Pre-)?Depends:")
    message(FATAL_ERROR "the static program needs no other package:${control}")
  endif()
elseif(NOT control MATCHES "\nDepends: [^\n]*libc6[^\n]*" OR NOT CMAKE_MATCH_0 MATCHES "libstdc\\+\\+6")
  message(FATAL_ERROR "the dynamically linked program must depend on libc6 and libstdc++6:${control}")
endif()

# The contents: exactly these files, each directory and file root's, the
# program 0755, everything else 0644, every file in md5sums.
set(wantedFiles
  ./usr/bin/rompeel
  ./usr/bin/rompeel-batch
  ./usr/share/man/man1/rompeel-batch.1.gz
  ./usr/bin/rompeel-pack
  ./usr/share/doc/rompeel/changelog.gz
  ./usr/share/doc/rompeel/copyright
  ./usr/share/man/man1/rompeel.1.gz
  ./usr/share/man/man1/rompeel-pack.1.gz)
if(STATIC)
  list(APPEND wantedFiles ./usr/share/lintian/overrides/rompeel)
endif()
run(${DPKG_DEB} -c ${package})
string(REGEX REPLACE "\n$" "" listing "${output}")
string(REPLACE "\n" ";" listing "${listing}")
run(${DPKG_DEB} -e ${package} ${DEB}/control)
file(READ "${DEB}/control/md5sums" md5sums)
set(files)
foreach(entry IN LISTS listing)
  if(NOT entry MATCHES "^([^ ]+) ([^ ]+) +[0-9]+ [0-9-]+ [0-9:]+ (\\./[^ ]*)$")
    message(FATAL_ERROR "dpkg-deb -c: unexpected line ${entry}")
  endif()
  set(mode "${CMAKE_MATCH_1}")
  set(owner "${CMAKE_MATCH_2}")
  set(path "${CMAKE_MATCH_3}")
  if(mode MATCHES "^d")
    set(wantedMode drwxr-xr-x)
  elseif(path STREQUAL "./usr/bin/rompeel" OR path STREQUAL "./usr/bin/rompeel-batch" OR path STREQUAL "./usr/bin/rompeel-pack")
    set(wantedMode -rwxr-xr-x)
  else()
    set(wantedMode -rw-r--r--)
  endif()
  if(NOT owner STREQUAL "root/root" OR NOT mode STREQUAL wantedMode)
    message(FATAL_ERROR "${path} is ${mode} ${owner}, expected ${wantedMode} root/root")
  endif()
  if(NOT mode MATCHES "^d")
    list(APPEND files "${path}")
    string(SUBSTRING "${path}" 2 -1 relative)
    string(FIND "${md5sums}" "  ${relative}\n" listed)
    if(listed LESS 0)
      message(FATAL_ERROR "md5sums does not list ${relative}:\n${md5sums}")
    endif()
  endif()
endforeach()
list(SORT files)
list(SORT wantedFiles)
if(NOT files STREQUAL wantedFiles)
  string(REPLACE ";" "\n  " files "${files}")
  string(REPLACE ";" "\n  " wantedFiles "${wantedFiles}")
  message(FATAL_ERROR "the package holds\n  ${files}\nexpected\n  ${wantedFiles}")
endif()

# What the files are: a stripped program that runs, the manual page and
# changelog of this version.
run(${DPKG_DEB} -x ${package} ${DEB}/root)
set(program "${DEB}/root/usr/bin/rompeel")
if(READELF)
  run(${READELF} -S -W ${program})
  if(output MATCHES " (\\.symtab|\\.debug_[a-z_]+) ")
    message(FATAL_ERROR "the packaged program is not stripped: it has ${CMAKE_MATCH_1}")
  endif()
endif()
if(SAMPLES)
  run(${SAMPLES} ${DEB}/samples)
  run(${program} ${DEB}/samples/chain.rom ${DEB}/modules)
  file(GLOB modules "${DEB}/modules/*")
  if(NOT modules)
    message(FATAL_ERROR "the packaged program wrote no module of samples/chain.rom")
  endif()
endif()
run(${GZIP} -dc ${DEB}/root/usr/share/man/man1/rompeel.1.gz)
first_line("${output}" pageTh)
th_source("${pageTh}" pageField)
if(NOT pageField STREQUAL wantedSource)
  message(FATAL_ERROR "the packaged manual page shows ${pageField}, expected ${wantedSource}: ${pageTh}")
endif()
run(${GZIP} -dc ${DEB}/root/usr/share/doc/rompeel/changelog.gz)
if(NOT output MATCHES "^rompeel \\(([^)]*)\\) " OR NOT CMAKE_MATCH_1 STREQUAL VERSION)
  first_line("${output}" entry)
  message(FATAL_ERROR "the changelog's latest entry is not for ${VERSION}: ${entry}")
endif()

find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("package: ${name} checked; lintian is not installed")
  return()
endif()
execute_process(COMMAND ${LINTIAN} --display-info --pedantic ${package}
  RESULT_VARIABLE status OUTPUT_VARIABLE tags ERROR_VARIABLE lintianErrors)
message("lintian ${name}:\n${tags}${lintianErrors}")
if(NOT status EQUAL 0 AND NOT status EQUAL 1)
  message(FATAL_ERROR "lintian failed (${status})")
endif()
if(tags MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian reports errors or warnings")
endif()
message("package: ${name} checked, lintian reports no error or warning")
