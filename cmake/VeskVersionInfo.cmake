# Generates veskVersionInfo.h: the version values of this build and the
# line that the library prints at load on request. Git facts are read once, at
# configure time; sources outside a git checkout get a commit of 40 zeros.

set(VESK_GIT_COMMIT "0000000000000000000000000000000000000000")
set(VESK_GIT_BRANCH "master")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --verify HEAD
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        OUTPUT_VARIABLE _vesk_commit OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _vesk_commit_rc ERROR_QUIET)
    # Only a checkout whose top level is this source tree counts: an enclosing
    # repository's commit says nothing about these sources.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        OUTPUT_VARIABLE _vesk_top OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _vesk_top_rc ERROR_QUIET)
    if(_vesk_top_rc EQUAL 0)
        file(REAL_PATH "${_vesk_top}" _vesk_top)
        file(REAL_PATH "${CMAKE_CURRENT_SOURCE_DIR}" _vesk_src)
    endif()
    # VersionInfo promises 40 lowercase hexadecimal digits; anything else
    # (another hash format, an unexpected answer) keeps the zeros.
    string(LENGTH "${_vesk_commit}" _vesk_commit_length)
    if(_vesk_commit_rc EQUAL 0 AND _vesk_top_rc EQUAL 0 AND _vesk_top STREQUAL _vesk_src
       AND _vesk_commit MATCHES "^[0-9a-f]+$" AND _vesk_commit_length EQUAL 40)
        set(VESK_GIT_COMMIT "${_vesk_commit}")
        execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref --short -q HEAD
            WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
            OUTPUT_VARIABLE _vesk_branch OUTPUT_STRIP_TRAILING_WHITESPACE
            RESULT_VARIABLE _vesk_branch_rc ERROR_QUIET)
        if(_vesk_branch_rc EQUAL 0 AND NOT _vesk_branch STREQUAL "")
            set(VESK_GIT_BRANCH "${_vesk_branch}")
        endif()
    endif()
endif()

# Form: "Tue 12/22/2026, 202612221641".
string(TIMESTAMP VESK_BUILD_DATE "%a %m/%d/%Y, %Y%m%d%H%M")

if(NOT VESK_BUILD_NUMBER MATCHES "^[0-9]+$")
    message(FATAL_ERROR "VESK_BUILD_NUMBER must be a non-negative integer, got '${VESK_BUILD_NUMBER}'")
endif()
# The number becomes a C literal returned as an int: leading zeros would make
# it octal (010 is 8), and it must fit in an int.
string(REGEX REPLACE "^0+([0-9])" "\\1" _vesk_build_number "${VESK_BUILD_NUMBER}")
string(LENGTH "${_vesk_build_number}" _vesk_build_number_length)
if(_vesk_build_number_length GREATER 10 OR (_vesk_build_number_length EQUAL 10
   AND _vesk_build_number STRGREATER "2147483647"))
    message(FATAL_ERROR "VESK_BUILD_NUMBER must not exceed 2147483647, got '${VESK_BUILD_NUMBER}'")
endif()
set(VESK_BUILD_NUMBER "${_vesk_build_number}")

set(VESK_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/veskVersionInfo.h.in
    ${VESK_GENERATED_DIR}/veskVersionInfo.h @ONLY)
set(VESK_VERSION_INFO_SOURCE ${VESK_GENERATED_DIR}/veskVersionInfo.h)
message(STATUS "Vesk ${PROJECT_VERSION} build ${VESK_BUILD_NUMBER}, commit ${VESK_GIT_COMMIT}, branch ${VESK_GIT_BRANCH}")
