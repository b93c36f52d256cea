# Writes the manual page as it is installed: INPUT (man/rompeel.1) with
# "rompeel VERSION" as the source field of its .TH line (title, section,
# date, source, manual), the field man shows in the page's footer. The
# source page carries the version itself; if it names another one, the
# installed page still shows VERSION, the build warns and the test
# package.InstallsProgramAndManualPage fails.
file(READ "${INPUT}" page)
set(th_line "^\\.TH +([^ \"]+) +([^ \"]+) +([^ \"]+|\"[^\"]*\") +([^ \"]+|\"[^\"]*\")")
string(FIND "${page}" "\n" end)
if(end LESS 0)
  message(FATAL_ERROR "${INPUT} is a single line")
endif()
string(SUBSTRING "${page}" 0 ${end} first)
string(SUBSTRING "${page}" ${end} -1 rest)
if(NOT first MATCHES "${th_line}(.*)$")
  message(FATAL_ERROR "${INPUT}: its first line is no .TH line with title, section, date and source: ${first}")
endif()
set(tail "${CMAKE_MATCH_5}")
set(wanted "\"rompeel ${VERSION}\"")
if(NOT CMAKE_MATCH_4 STREQUAL wanted)
  message(WARNING "${INPUT} names ${CMAKE_MATCH_4} in its .TH line; the installed page says ${wanted}")
endif()
file(WRITE "${OUTPUT}"
  ".TH ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${wanted}${tail}${rest}")
