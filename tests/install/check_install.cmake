# Installs the build tree into WORK_DIR/prefix, checks what landed where, then configures, builds
# and runs the consumer project of this folder against that prefix alone.
# Arguments: SOURCE_DIR, BUILD_DIR, WORK_DIR, GENERATOR, CXX_COMPILER, SANITIZER_FLAGS (those of a
# sanitized build, else empty), PYTHON and PYTHON_DIR (the interpreter and the module's folder
# under the prefix, when the module is built).
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

function(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file bin/kesmor share/man/man1/kesmor.1 share/man/man1/kesmor-plot.1
             share/man/man1/kesmor-study.1 bin/kesmor-plot bin/kesmor-study)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
file(GLOB_RECURSE found RELATIVE ${prefix} ${prefix}/*kesmor_solvers.a ${prefix}/*kesmorConfig.cmake)
list(LENGTH found count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "expected the library and its package configuration, found: ${found}")
endif()
# Exactly the public headers: an internal one installed would let a public one lean on it.
file(GLOB public RELATIVE ${SOURCE_DIR}/solvers/include/solvers ${SOURCE_DIR}/solvers/include/solvers/*)
file(GLOB_RECURSE installed RELATIVE ${prefix}/include/kesmor/solvers ${prefix}/include/kesmor/*)
if(NOT public STREQUAL installed)
  message(FATAL_ERROR "installed headers ${installed} differ from the public ones ${public}")
endif()

# The Python tools run from bin, through their links, and find their package.
run_step(${prefix}/bin/kesmor-plot --help)
run_step(${prefix}/bin/kesmor-study --help)

# The Python module, where Debian's interpreter looks under the prefix (PYTHON_DIR), imported
# from there alone; a sanitized module would need the sanitizers' runtimes preloaded.
if(PYTHON)
  if(NOT EXISTS ${prefix}/${PYTHON_DIR})
    message(FATAL_ERROR "the Python module was not installed in ${PYTHON_DIR}")
  endif()
  if(NOT SANITIZER_FLAGS)
    run_step(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONNOUSERSITE=1
             ${PYTHON} -c "print(__import__('kesmor').__file__)")
    if(NOT step_output MATCHES "^${prefix}/${PYTHON_DIR}/kesmor[^/]*\\.so\n$")
      message(FATAL_ERROR "kesmor was imported from ${step_output}")
    endif()
  endif()
endif()

run_step(${prefix}/bin/kesmor --version)
if(NOT step_output MATCHES "^kesmor [0-9]+\\.[0-9]+\\.[0-9]+\n$")
  message(FATAL_ERROR "the installed kesmor --version printed: ${step_output}")
endif()

run_step(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install -B ${WORK_DIR}/consumer -G ${GENERATOR}
         -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release
         "-DCMAKE_CXX_FLAGS=${SANITIZER_FLAGS}"
         -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
         -DREADME=${SOURCE_DIR}/README.md)
run_step(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run_step(${WORK_DIR}/consumer/consumer)
message(STATUS "${step_output}")
run_step(${WORK_DIR}/consumer/readme_example)
if(NOT step_output MATCHES "\n2 0.135335 \\(exact 0.135335\\)\n$")
  message(FATAL_ERROR "the README's example printed: ${step_output}")
endif()
