# cmake -P: installs the build into PREFIX, builds NoRuntimeApp.c with clang-cl and links it with
# lld-link twice, against the installed import library and against one made from the installed
# .def file, then runs both under Wine beside the installed DLL.
set(missing "")
foreach(tool CLANG_CL LLD_LINK LLVM_DLLTOOL MINGW_INCLUDE_DIR KERNEL32)
  if(NOT ${tool} OR ${tool} MATCHES "-NOTFOUND$")
    list(APPEND missing ${tool})
  endif()
endforeach()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  message(STATUS "Skipped: not found: ${missing} (Debian packages clang, lld and mingw-w64)")
  return()
endif()

function(run what)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${PREFIX}/app"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE "${PREFIX}")
    message(FATAL_ERROR "${what} failed (${result}):\n${output}${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
file(MAKE_DIRECTORY "${PREFIX}/app")
run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}/installed")

# Inputs by relative name: the tools of the MSVC command line read a leading "/" as an option.
file(COPY "${APP_SOURCE}" "${PREFIX}/installed/bin/QuorvantDLL.dll"
  "${PREFIX}/installed/lib/QuorvantDLL.lib" "${PREFIX}/installed/lib/QuorvantDLL.def"
  DESTINATION "${PREFIX}/app")
file(COPY_FILE "${KERNEL32}" "${PREFIX}/app/kernel32.lib")
get_filename_component(source_name "${APP_SOURCE}" NAME)

# Without the GNU version macro the mingw-w64 headers define __attribute__ away, which breaks
# clang's own intrinsic headers; the object is MSVC's all the same.
run("clang-cl" "${CLANG_CL}" --target=x86_64-pc-windows-msvc /nologo /c /GS- /W3
  /clang:-fgnuc-version=4.2.1 /imsvc "${MINGW_INCLUDE_DIR}" /I "${PREFIX}/installed/include"
  ${source_name} /Foapp.obj)
run("llvm-dlltool" "${LLVM_DLLTOOL}" -m i386:x86-64 -d QuorvantDLL.def -l FromDef.lib)

foreach(library QuorvantDLL.lib FromDef.lib)
  run("lld-link with ${library}" "${LLD_LINK}" /nologo /entry:AppEntry /subsystem:console
    /nodefaultlib /out:app.exe app.obj ${library} kernel32.lib)
  run("app.exe linked with ${library}" "${WINE_RUN}" app.exe)
  if(NOT output MATCHES "^0 failures")
    file(REMOVE_RECURSE "${PREFIX}")
    message(FATAL_ERROR "app.exe linked with ${library} wrote:\n${output}")
  endif()
  file(REMOVE "${PREFIX}/app/app.exe")
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
