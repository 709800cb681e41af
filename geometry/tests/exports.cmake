# SPDX-License-Identifier: Apache-2.0
# Checks the shared library LIB: its SONAME carries the major version MAJOR,
# and it exports only the project's symbols (no instances of the standard
# library's templates, which would tie its users to its build's copies).
execute_process(COMMAND ${OBJDUMP} -p ${LIB} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "exports: objdump -p ${LIB} failed (${rc})")
endif()
get_filename_component(name ${LIB} NAME)
string(REGEX REPLACE "\\.so.*$" ".so.${MAJOR}" want ${name})
if(NOT headers MATCHES "SONAME +${want}\n")
    message(FATAL_ERROR "exports: ${name} lacks the SONAME ${want}")
endif()
execute_process(COMMAND ${NM} -D --defined-only ${LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "exports: nm -D ${LIB} failed (${rc})")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(foreign "")
foreach(line IN LISTS lines)
    # Mangled names of entities in std (St, or the abbreviations Sa Sb Ss Si
    # So Sd), also their vtables, type information and guard variables; the
    # project's functions that take std types start with their own names.
    if(line MATCHES " _Z(T[VIST]|GV|TH|TW)?N?[KVr]*S[tabsiod]")
        string(APPEND foreign "\n  ${line}")
    endif()
endforeach()
if(foreign)
    message(FATAL_ERROR "exports: ${name} exports symbols of the standard library:${foreign}")
endif()
message(STATUS "exports: ${name} (${want}) exports only its own symbols")
