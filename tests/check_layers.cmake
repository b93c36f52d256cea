# Fails when a source folder includes a header of a folder above it or of a
# peer on its own level, when a decoder folder (lzh, lzss) includes any
# header of another folder, or when code outside src/image/ names the image
# array. The levels, from the bottom up: runtime; messages; image and output
# (peers: neither uses the other); lzh and lzss (peers); layouts; program
# and pack (peers: the program, and rompeel-pack over the program's layers);
# batch, the companion program, which includes nothing of the others.
set(levels "runtime" "messages" "image|output" "lzh|lzss" "layouts" "program|pack" "batch")

# The decoders read the memory they are handed and write their destination:
# no console, files, messages or listing, so nothing of another folder.
set(self_contained "lzh" "lzss" "batch")

# The level of a folder, -1 for one outside the list.
function(level_of folder result)
  set(index 0)
  foreach(level IN LISTS levels)
    string(REPLACE "|" ";" members "${level}")
    list(FIND members "${folder}" found)
    if(NOT found EQUAL -1)
      set(${result} ${index} PARENT_SCOPE)
      return()
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${result} -1 PARENT_SCOPE)
endfunction()

set(failed FALSE)
file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${SOURCE_DIR}/src" "${source}")
  string(REGEX REPLACE "/.*" "" folder "${relative}")
  level_of("${folder}" own)
  if(own EQUAL -1)
    message(SEND_ERROR "src/${relative} lies in a folder without a level")
    set(failed TRUE)
  endif()
  file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" included "${line}")
    level_of("${included}" other)
    list(FIND self_contained "${folder}" contained)
    if(NOT contained EQUAL -1 AND NOT included STREQUAL folder)
      message(SEND_ERROR "src/${relative} includes ${included}/: ${folder}/ includes only its own folder")
      set(failed TRUE)
    elseif(other GREATER own)
      message(SEND_ERROR "src/${relative} includes ${included}/, a folder above it")
      set(failed TRUE)
    elseif(other EQUAL own AND NOT included STREQUAL folder)
      message(SEND_ERROR "src/${relative} includes ${included}/, a peer on its own level")
      set(failed TRUE)
    endif()
  endforeach()
  if(NOT folder STREQUAL "image")
    file(STRINGS "${source}" uses REGEX "RomImage")
    foreach(line IN LISTS uses)
      string(REGEX MATCH "^ *//" comment "${line}")
      if(NOT comment)
        message(SEND_ERROR "src/${relative} names RomImage: ${line}")
        set(failed TRUE)
      endif()
    endforeach()
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the layering of src/ is broken")
endif()
