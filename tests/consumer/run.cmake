# Installs the Vesk build in VESK_BUILD_DIR into a scratch prefix and builds
# and runs the consumer project against it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "consumer: ${what} failed (${rc})\n${out}\n${err}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step("install" ${CMAKE_COMMAND} --install ${VESK_BUILD_DIR} --prefix ${prefix})
foreach(required include/vesk/path.h lib/libvesk.so lib/libvesk.so.3 lib/cmake/Vesk/VeskConfig.cmake
                 lib/cmake/Vesk/VeskConfigVersion.cmake lib/pkgconfig/vesk.pc)
    if(NOT EXISTS ${prefix}/${required})
        message(FATAL_ERROR "consumer: the installed package lacks ${required}")
    endif()
endforeach()
run_step("configure" ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
    -DWITH_REFERENCE=${WITH_REFERENCE} -DWITH_QT=${WITH_QT} -DWITH_GLTF=${WITH_GLTF})
run_step("build" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run_step("run" ${WORK_DIR}/build/consumer)
if(NOT step_output MATCHES "^vesk 3\\.0\\.0 \\|world\\|cube 2")
    message(FATAL_ERROR "consumer: unexpected output '${step_output}'")
endif()
message(STATUS "consumer: ${step_output}")
if(WITH_REFERENCE)
    run_step("run reference" ${WORK_DIR}/build/consumer_reference)
    if(NOT step_output MATCHES "^reference Mesh 1")
        message(FATAL_ERROR "consumer: unexpected output from the reference consumer '${step_output}'")
    endif()
    message(STATUS "consumer (reference): ${step_output}")
endif()
if(WITH_GLTF)
    run_step("run gltf" ${WORK_DIR}/build/consumer_gltf)
    if(NOT step_output MATCHES "^gltf refused")
        message(FATAL_ERROR "consumer: unexpected output from the glTF consumer '${step_output}'")
    endif()
    message(STATUS "consumer (gltf): ${step_output}")
endif()

if(WITH_QT)
    run_step("run qt" ${WORK_DIR}/build/consumer_qt)
    if(NOT step_output MATCHES "^qt 2 cube")
        message(FATAL_ERROR "consumer: unexpected output from the Qt consumer '${step_output}'")
    endif()
    message(STATUS "consumer (qt): ${step_output}")
endif()

# The same program built by hand from what pkg-config says, when it is there.
find_program(PKG_CONFIG_EXECUTABLE pkg-config)
if(PKG_CONFIG_EXECUTABLE)
    run_step("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/lib/pkgconfig
        ${PKG_CONFIG_EXECUTABLE} --cflags --libs vesk)
    string(STRIP "${step_output}" pc_flags)
    separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
    separate_arguments(extra_flags UNIX_COMMAND "${CXX_FLAGS} ${LINK_FLAGS}")
    run_step("pkg-config build" ${CXX_COMPILER} -std=c++17 ${extra_flags} ${CONSUMER_SOURCE_DIR}/main.cpp
        ${pc_flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/pc-consumer)
    run_step("pkg-config run" ${WORK_DIR}/pc-consumer)
    if(NOT step_output MATCHES "^vesk 3\\.0\\.0 \\|world\\|cube 2")
        message(FATAL_ERROR "consumer: unexpected output from the pkg-config build '${step_output}'")
    endif()
    message(STATUS "consumer (pkg-config): ${step_output}")
endif()
