# Installs the package with pip from a scratch copy of its folder (the build
# writes into the folder it builds from), offline and with the interpreter's
# own setuptools, then runs the package's suite against the installed copy.
# Run with -DPYTHON=<interpreter> -DSOURCE=<bindings/python>
# -DTESTS=<the suite's folder> -DSCRATCH=<folder>.
file(REMOVE_RECURSE ${SCRATCH})
file(COPY ${SOURCE}/ DESTINATION ${SCRATCH}/source PATTERN __pycache__ EXCLUDE)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run(${PYTHON} -m pip install --no-build-isolation --no-index --no-deps --no-cache-dir
    --disable-pip-version-check --target ${SCRATCH}/site ${SCRATCH}/source)
set(ENV{PYTHONPATH} ${SCRATCH}/site)
set(ENV{PYTHONDONTWRITEBYTECODE} 1)
run(${PYTHON} -c "print(__import__('korin_encrypt').__file__)")
string(STRIP "${output}" imported)
if(NOT imported STREQUAL "${SCRATCH}/site/korin_encrypt/__init__.py")
  message(FATAL_ERROR "the suite would test ${imported}, not the installed copy")
endif()
# From the scratch folder, so that the source folder is not on the path.
execute_process(COMMAND ${PYTHON} -m unittest discover -s ${TESTS} -t ${TESTS}
                WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the suite failed against the installed package")
endif()
