# The roles of src/ depend on one another one way only. Each folder may include the headers of the
# folders listed for it here and no others; configuring fails on an include that goes against the
# direction, so that no cycle can creep in (a library linked "privately" would not stop it, since
# every library sees the whole of src/). A role's sub-folders (sheets/ooxml/, app/explorer/ and so
# on) are part of it: their includes are checked as the role's, and an include of them names the
# role first ("app/explorer/phrase_chart.h"), so that no other role may include them either.
set(KESTRIUM_LAYERS
  "counting:"
  "numfmt:"
  "platform:"
  "filelist:counting"
  "sheets:counting numfmt platform"
  "run:sheets counting"
  "results:counting"
  "cli:run sheets counting numfmt platform filelist results"
  "app:run sheets counting numfmt platform filelist results")

function(kestrium_check_layering)
  set(roles "")
  foreach(layer IN LISTS KESTRIUM_LAYERS)
    string(REPLACE ":" ";" parts "${layer}")
    list(GET parts 0 role)
    list(APPEND roles ${role})
  endforeach()
  foreach(layer IN LISTS KESTRIUM_LAYERS)
    string(REGEX REPLACE ":.*" "" role "${layer}")
    string(REGEX REPLACE "^[^:]*:" "" allowed "${layer}")
    separate_arguments(allowed)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/src/${role}/*.h" "${PROJECT_SOURCE_DIR}/src/${role}/*.cpp")
    foreach(source IN LISTS sources)
      file(STRINGS "${source}" includes REGEX "^#include \"[a-z_]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" used "${line}")
        if(used STREQUAL role OR NOT used IN_LIST roles)
          continue()
        endif()
        if(NOT used IN_LIST allowed)
          file(RELATIVE_PATH where "${PROJECT_SOURCE_DIR}" "${source}")
          message(FATAL_ERROR "${where} includes ${used}/, which ${role}/ may not depend on "
                              "(see cmake/Layering.cmake)")
        endif()
      endforeach()
    endforeach()
  endforeach()
  # A sub-folder named after a role would be found first by a quoted include from the folder above
  # it ("run/count_files.h" from src/app/ opening src/app/run/), and the check would judge the
  # include by the wrong role.
  file(GLOB_RECURSE nested LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/src"
       "${PROJECT_SOURCE_DIR}/src/*/*")
  foreach(dir IN LISTS nested)
    get_filename_component(name "${dir}" NAME)
    if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${dir}" AND name IN_LIST roles)
      message(FATAL_ERROR "src/${dir}/ bears the name of the role ${name}/: name it otherwise")
    endif()
  endforeach()
  file(GLOB present LIST_DIRECTORIES true RELATIVE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/src/*")
  foreach(dir IN LISTS present)
    if(IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${dir}" AND NOT dir IN_LIST roles)
      message(FATAL_ERROR "src/${dir}/ has no place in cmake/Layering.cmake: say what it may depend on")
    endif()
  endforeach()
endfunction()
kestrium_check_layering()
