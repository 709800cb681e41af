# Runs one shell script and compares its output with the expected transcript.
# -DSHELL=<vesk-shell> -DSCRIPT=<x.vsh> -DEXPECTED=<x.out> -DACTUAL=<file to write>
# The script runs with --echo, its errors (standard error) in the same file as
# the output; the directory it runs in reads as <dir> in the transcript, so
# that messages naming a file's full path compare on every machine.
get_filename_component(actual_dir ${ACTUAL} DIRECTORY)
file(MAKE_DIRECTORY ${actual_dir})
execute_process(COMMAND ${SHELL} --echo ${SCRIPT}
    OUTPUT_FILE ${ACTUAL}.raw
    ERROR_FILE ${ACTUAL}.raw
    RESULT_VARIABLE rc)
file(READ ${ACTUAL}.raw output)
file(REMOVE ${ACTUAL}.raw)
get_filename_component(here "." REALPATH)
string(REPLACE "${here}/" "<dir>/" output "${output}")
file(WRITE ${ACTUAL} "${output}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vesk-shell ${SCRIPT} exited with ${rc}\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL} RESULT_VARIABLE differ)
if(differ)
    execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE d)
    message(FATAL_ERROR "transcript differs from ${EXPECTED}:\n${d}")
endif()
