# SPDX-License-Identifier: Apache-2.0
# Installs the build in BUILD_DIR into a scratch prefix, moves the prefix and
# runs each installed program's --version from it: the programs must find the
# libraries installed beside them, wherever the prefix ends up.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "moved prefix: install failed (${rc})\n${err}")
endif()
file(RENAME ${WORK_DIR}/prefix ${WORK_DIR}/moved)
foreach(program IN LISTS PROGRAMS)
    set(exe ${WORK_DIR}/moved/bin/${program})
    if(NOT EXISTS ${exe})
        message(FATAL_ERROR "moved prefix: ${program} is not installed")
    endif()
    # Without LD_LIBRARY_PATH, so only the program's own search path counts.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${exe} --version
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}${err}" MATCHES "${program}: vesk version [0-9]+\\.[0-9]+")
        message(FATAL_ERROR "moved prefix: ${program} --version failed (${rc})\n${out}${err}")
    endif()
    message(STATUS "moved prefix: ${out}")
endforeach()
