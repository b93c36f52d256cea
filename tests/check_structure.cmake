# Fails when ARCHITECTURE.md no longer describes the sources: a folder of
# src/ that holds sources but is not named there (as `src/<folder>/`), or a
# mutable object of static storage in src/ (an object at file scope, or a
# static one inside a function) whose name its table of global work areas
# does not give (as `Name`).
file(READ "${SOURCE_DIR}/ARCHITECTURE.md" architecture)
set(failed FALSE)

file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp")
set(folders)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
  get_filename_component(folder "${relative}" DIRECTORY)
  list(APPEND folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES folders)
foreach(folder IN LISTS folders)
  string(FIND "${architecture}" "`${folder}/`" found)
  if(found EQUAL -1)
    message(SEND_ERROR "ARCHITECTURE.md does not describe the folder ${folder}/")
    set(failed TRUE)
  endif()
endforeach()

# A definition at file scope: a line at the left margin that names a type
# and an object and ends in ";" (with an initialiser or an array bound),
# not a constant, declaration, alias or type. A static object in a function:
# an indented "static" that is no constant. The lines are read whole and
# split by hand, with ";" taken as "@" and brackets as "{" "}", which a
# CMake list would take apart or join.
set(object "[A-Za-z_][A-Za-z0-9_]*")
set(tail "( *=[^=].*| *\\{[^}]*\\})?@")
set(file_scope "^(static |constinit )?[A-Za-z_][A-Za-z0-9_:<>, ]*[ *]+(${object})(\\{[^}]*\\})*${tail}")
set(in_function "^ +static +[A-Za-z_][A-Za-z0-9_:<>, ]*[ *]+(${object})(\\{[^}]*\\})*${tail}")
foreach(source IN LISTS sources)
  file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
  file(READ "${source}" text)
  string(REPLACE ";" "@" text "${text}")
  string(REPLACE "[" "{" text "${text}")
  string(REPLACE "]" "}" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    set(name "")
    if(line MATCHES "^(constexpr |const |static const |static constexpr |static_assert|using|typedef|extern|return|struct|class|enum|template|friend|namespace|inline|#)")
      continue()
    endif()
    if(line MATCHES "${file_scope}")
      set(name "${CMAKE_MATCH_2}")
    elseif(NOT line MATCHES "^ +static +(const|constexpr) " AND line MATCHES "${in_function}")
      set(name "${CMAKE_MATCH_1}")
    endif()
    if(NOT name STREQUAL "")
      string(FIND "${architecture}" "`${name}`" found)
      if(found EQUAL -1)
        message(SEND_ERROR "${relative}: `${name}` is missing from ARCHITECTURE.md's table of global work areas")
        set(failed TRUE)
      endif()
    endif()
  endforeach()
endforeach()

if(failed)
  message(FATAL_ERROR "ARCHITECTURE.md does not describe the sources as they are")
endif()
