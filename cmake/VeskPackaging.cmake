# Packages made by cpack from the install rules: the Debian packages libvesk3
# (install component "runtime": the shared library), libvesk-dev (component
# "development": headers, CMake and pkg-config packages, the optional
# components' static libraries and link names), libvesk-qt3 (component "qt":
# the Qt integration's shared library, when built) and python3-vesk (component
# "python": the Python module, when built), and one .tar.gz of everything, the
# example programs (component "examples") included.
#   cmake --build build && (cd build && cpack)      # or: cpack --config build/CPackConfig.cmake
# Every version number comes from project(): nothing here repeats it.

set(VESK_LICENSE "Apache-2.0")
set(VESK_MAINTAINER "The Vesk authors <vesk@example.org>")

# Licence and change log in the form Debian expects, for each package.
string(TIMESTAMP VESK_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_vesk_deb_packages runtime libvesk${PROJECT_VERSION_MAJOR} development libvesk-dev)
if(TARGET vesk_qt)
    list(APPEND _vesk_deb_packages qt libvesk-qt${PROJECT_VERSION_MAJOR})
endif()
if(TARGET vesk_python)
    list(APPEND _vesk_deb_packages python python3-vesk)
endif()
find_program(VESK_GZIP gzip)
while(_vesk_deb_packages)
    list(POP_FRONT _vesk_deb_packages _component VESK_DEB_PACKAGE)
    set(_docdir ${CMAKE_CURRENT_BINARY_DIR}/debian/${VESK_DEB_PACKAGE})
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${_docdir}/copyright @ONLY)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${_docdir}/changelog.Debian @ONLY)
    install(FILES ${_docdir}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VESK_DEB_PACKAGE}
            COMPONENT ${_component})
    if(VESK_GZIP)
        execute_process(COMMAND ${VESK_GZIP} -9nf ${_docdir}/changelog.Debian)
        install(FILES ${_docdir}/changelog.Debian.gz
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${VESK_DEB_PACKAGE} COMPONENT ${_component})
    endif()
endwhile()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libvesk-dev COMPONENT development)

set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VENDOR "The Vesk authors")
set(CPACK_PACKAGE_CONTACT "${VESK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_INSTALL_DIRECTORY vesk)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

# Debian: one package per install component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libvesk${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvesk-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "libvesk${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
if(TARGET vesk_gltf)
    # The static glTF runtime links tinygltf; its CMake package finds it.
    string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS ", libtinygltf-dev (>= 2.7), nlohmann-json3-dev")
endif()
# CPack puts the project's summary first as the synopsis; these are the extended descriptions.
set(_vesk_about "Vesk gives a host application for 3D content creation one uniform way to\nreach and edit the items of scenes that live in different data models.")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "${_vesk_about}\nThis package holds the shared library libvesk.so.${PROJECT_VERSION_MAJOR}.")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "${_vesk_about}\nThis package holds the headers, the CMake and pkg-config packages and the\nlibraries of the optional components.")
# ldconfig runs through the trigger, as Debian's policy asks.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The components' packages name their dependencies themselves: dpkg-shlibdeps
# cannot look into libvesk3 while it is being made.
set(_vesk_deb_base "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
set(_vesk_deb_self "libvesk${PROJECT_VERSION_MAJOR} (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
set(CPACK_COMPONENTS_ALL runtime development)
if(TARGET vesk_qt)
    list(APPEND CPACK_COMPONENTS_ALL qt)
    set(CPACK_DEBIAN_QT_PACKAGE_NAME libvesk-qt${PROJECT_VERSION_MAJOR})
    set(CPACK_DEBIAN_QT_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_QT_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_QT_PACKAGE_DEPENDS
        "${_vesk_deb_self}, libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), ${_vesk_deb_base}")
    set(CPACK_DEBIAN_QT_DESCRIPTION
        "${_vesk_about}\nThis package holds the Qt integration: an outliner model over Hierarchy,\nselection and undo bridges, attribute and transform widgets.")
    set(CPACK_DEBIAN_QT_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "libvesk-qt${PROJECT_VERSION_MAJOR}")
endif()
if(TARGET vesk_python)
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vesk)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
        "${_vesk_deb_self}, python3 (>= 3.11), python3 (<< 3.12), ${_vesk_deb_base}")
    if(TARGET vesk_gltf)
        # The module holds the glTF runtime, which links Debian's tinygltf.
        string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", libtinygltf2d (>= 2.7)")
    endif()
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION
        "${_vesk_about}\nThis package holds the Python module vesk, with the reference runtime.")
endif()

# The .tar.gz holds every component in one tree.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

include(CPack)
