# cmake -D MONO=<mono> -D RUNNER=<TestRunner.exe> -D CASES=<RunnerCheck.dll> -P check_runner.cmake
# Runs the test runner over testing/check/Outcomes.cs, whose cases are named
# for their outcome, and fails unless the runner reports each as named: a
# line for every failed and skipped case, none for a passed one, the counts,
# and a failing exit status.
execute_process(COMMAND ${MONO} ${RUNNER} ${CASES} OUTPUT_VARIABLE output ERROR_VARIABLE errors
                RESULT_VARIABLE status)
set(report "the runner printed:\n${output}${errors}")
if(NOT status EQUAL 1)
  message(FATAL_ERROR "exit status ${status}, not 1; ${report}")
endif()
if(NOT output MATCHES "\n2 passed, 6 failed, 1 skipped\n")
  message(FATAL_ERROR "not the counts 2 passed, 6 failed, 1 skipped; ${report}")
endif()
foreach(failed FailsOnUnequalValues FailsOnUnequalSequences FailsOnAnotherExceptionType
               FailsWhenNothingIsThrown FailsOnAnUnexpectedException "PassesOrFailsByCase\\(1, 2\\)")
  if(NOT output MATCHES "(^|\n)FAIL [^\n]*${failed}")
    message(FATAL_ERROR "no failure reported for ${failed}; ${report}")
  endif()
endforeach()
if(NOT output MATCHES "(^|\n)SKIP [^\n]*SkippedWhenIgnored[^\n]*on purpose")
  message(FATAL_ERROR "no skip reported for SkippedWhenIgnored; ${report}")
endif()
if(output MATCHES "(^|\n)(FAIL|SKIP) [^\n]*(PassesOnEqualSequences|PassesOrFailsByCase\\(1, 1\\))")
  message(FATAL_ERROR "a passing case reported as failed or skipped; ${report}")
endif()
