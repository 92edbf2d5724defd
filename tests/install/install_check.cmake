# Installs the build tree into a scratch prefix, then configures, builds and
# runs a host project that uses find_package(pelmorix): a C++ program and a C
# program, each linked to the shared library only, on a small model file.
set(prefix "${WORK}/prefix")
file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${HOST}" -B "${WORK}/host" "-DCMAKE_PREFIX_PATH=${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "host configure failed")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK}/host" RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "host build failed")
endif()
# Maximise x + y with x + 2y <= 4 and 3x + y <= 6.
set(model "${WORK}/small.lp")
file(WRITE "${model}" "Maximize\n obj: x + y\nSubject To\n c1: x + 2 y <= 4\n c2: 3 x + y <= 6\nEnd\n")
set(ENV{LD_LIBRARY_PATH} "${prefix}/lib:${prefix}/lib64")
foreach(program host c_host)
  execute_process(COMMAND "${WORK}/host/${program}" "${model}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "host program ${program} failed")
  endif()
endforeach()
