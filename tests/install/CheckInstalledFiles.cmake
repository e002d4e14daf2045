# cmake -P: installs the build into PREFIX and checks that exactly the DLL, its import library,
# the public header and the .def file arrive, each the same bytes as in the build or the sources.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE_RECURSE "${PREFIX}")
  message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

file(GLOB_RECURSE installed LIST_DIRECTORIES true RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT installed)
set(expected bin bin/QuorvantDLL.dll include include/QuorvantDLL.h lib lib/QuorvantDLL.def
  lib/QuorvantDLL.lib)

set(failures "")
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " got "${installed}")
  string(APPEND failures "the prefix holds:\n  ${got}\n")
endif()
foreach(pair "bin/QuorvantDLL.dll=${BUILT_DLL}" "lib/QuorvantDLL.lib=${BUILT_IMPORT_LIBRARY}"
             "include/QuorvantDLL.h=${SOURCE_DIR}/include/QuorvantDLL.h"
             "lib/QuorvantDLL.def=${SOURCE_DIR}/exports/QuorvantDLL.def")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 original)
  if(EXISTS "${PREFIX}/${name}")
    file(SHA256 "${PREFIX}/${name}" installed_hash)
    file(SHA256 "${original}" original_hash)
    if(NOT installed_hash STREQUAL original_hash)
      string(APPEND failures "${name} differs from ${original}\n")
    endif()
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
