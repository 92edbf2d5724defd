# Installs the build tree into a scratch prefix, then configures, builds and
# runs a host project that uses find_package(pelmorix).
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
set(ENV{LD_LIBRARY_PATH} "${prefix}/lib:${prefix}/lib64")
execute_process(COMMAND "${WORK}/host/host" RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "host program failed")
endif()
