# Runs one shell script and compares its output with the expected transcript.
# -DSHELL=<vesk-shell> -DSCRIPT=<x.vsh> -DEXPECTED=<x.out> -DACTUAL=<file to write>
get_filename_component(actual_dir ${ACTUAL} DIRECTORY)
file(MAKE_DIRECTORY ${actual_dir})
execute_process(COMMAND ${SHELL} ${SCRIPT}
    OUTPUT_FILE ${ACTUAL}
    ERROR_VARIABLE errors
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vesk-shell ${SCRIPT} exited with ${rc}\n${errors}")
endif()
if(NOT errors STREQUAL "")
    message(FATAL_ERROR "vesk-shell ${SCRIPT} wrote to stderr:\n${errors}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL} RESULT_VARIABLE differ)
if(differ)
    execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE d)
    message(FATAL_ERROR "transcript differs from ${EXPECTED}:\n${d}")
endif()
