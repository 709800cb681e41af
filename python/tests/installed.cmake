# Installs the build in VESK_BUILD_DIR into a scratch prefix, moves the prefix
# elsewhere (an installed tree must not depend on where it was built or
# installed), then imports vesk from it with PYTHONPATH only.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(moved ${WORK_DIR}/moved)

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
        WORKING_DIRECTORY ${WORK_DIR})
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "python installed: ${what} failed (${rc})\n${out}\n${err}")
    endif()
    set(step_output "${out}" PARENT_SCOPE)
endfunction()

run_step("install" ${CMAKE_COMMAND} --install ${VESK_BUILD_DIR} --prefix ${prefix})
foreach(required __init__.py __init__.pyi reference.pyi PathString.pyi py.typed)
    if(NOT EXISTS ${prefix}/${PACKAGE_DIR}/vesk/${required})
        message(FATAL_ERROR "python installed: the package lacks ${PACKAGE_DIR}/vesk/${required}")
    endif()
endforeach()
file(RENAME ${prefix} ${moved})

# The sanitizer preload, when the build has one, comes from TEST_ENV.
set(env "")
foreach(entry IN LISTS TEST_ENV)
    if(entry MATCHES "^(LD_PRELOAD|ASAN_OPTIONS)=")
        list(APPEND env ${entry})
    endif()
endforeach()
set(script [=[
import os, sys, vesk
prefix = os.environ["VESK_PREFIX"]
assert vesk.__file__.startswith(prefix), vesk.__file__
libs = [l.split()[-1] for l in open("/proc/self/maps") if "libvesk.so" in l]
assert libs and all(l.startswith(prefix) for l in libs), libs
vesk.Scene.initializeInstance(vesk.Scene())
rt = vesk.reference.Runtime.create("installed", "|")
vesk.reference.Runtime.load("world Xform\n  cube Mesh t=1,2,3\nend\n", [rt])
item = vesk.Hierarchy.createItem(vesk.PathString.path("|world|cube"))
print("vesk", vesk.VersionInfo.getMajorVersion(), item.nodeType(),
      vesk.Transform3d.transform3d(item).translation())
]=])
run_step("import" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH
    PYTHONPATH=${moved}/${PACKAGE_DIR} VESK_PREFIX=${moved} ${env}
    ${PYTHON} -c "${script}")
if(NOT step_output MATCHES "^vesk 3 Mesh vesk.Vector3d\\(1.0, 2.0, 3.0\\)")
    message(FATAL_ERROR "python installed: unexpected output '${step_output}'")
endif()
message(STATUS "python installed: ${step_output}")
