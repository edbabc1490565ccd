# The framework's libraries as shared libraries for business applications and packages:
# cmake --install puts them in lib/, their headers in include/portlex/ and a CMake package
# in lib/cmake/portlex/ (find_package(portlex) gives portlex::business and what it builds on).
# The programs keep linking the static libraries, so a self-update still replaces one file.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PORTLEX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/portlex)

# portlex_shared_library(<static library> EXPORT_NAME <name> LINKS <libraries>...
#                        [PRIVATE_LINKS <libraries>...])
# Builds <static library>_shared from the static library's objects, named like it
# (lib<static library>.so) and exported as portlex::<name>; LINKS are what its headers need
# too, PRIVATE_LINKS what only its code calls. Installs it and the headers of its sources.
function(portlex_shared_library static)
  cmake_parse_arguments(ARG "" "EXPORT_NAME" "LINKS;PRIVATE_LINKS" ${ARGN})
  set(shared ${static}_shared)
  set_target_properties(${static} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(${shared} SHARED $<TARGET_OBJECTS:${static}>)
  add_dependencies(${shared} ${static})
  add_library(portlex::${ARG_EXPORT_NAME} ALIAS ${shared})
  set_target_properties(${shared} PROPERTIES
    OUTPUT_NAME ${static} EXPORT_NAME ${ARG_EXPORT_NAME} AUTOMOC OFF
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
    # The libraries find each other beside themselves once installed.
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${shared} INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/portlex>)
  target_link_libraries(${shared} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
  if(NOT PORTLEX_SANITIZE AND NOT PORTLEX_TSAN)
    # Every symbol the library calls is in it or in what it links.
    target_link_options(${shared} PRIVATE LINKER:--no-undefined)
  endif()
  install(TARGETS ${shared} EXPORT portlexTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

  get_target_property(sources ${static} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.h$")
  foreach(header IN LISTS sources)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
    get_filename_component(folder ${relative} DIRECTORY)
    install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/portlex/${folder})
  endforeach()
endfunction()

# The package files: the exported targets, the configuration that finds what they need, and
# the version (the same major version is compatible).
function(portlex_install_package)
  install(EXPORT portlexTargets NAMESPACE portlex:: DESTINATION ${PORTLEX_PACKAGE_DIR})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/portlexConfig.cmake.in
                                ${PROJECT_BINARY_DIR}/portlexConfig.cmake
                                INSTALL_DESTINATION ${PORTLEX_PACKAGE_DIR})
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/portlexConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/portlexConfig.cmake
                ${PROJECT_BINARY_DIR}/portlexConfigVersion.cmake
          DESTINATION ${PORTLEX_PACKAGE_DIR})
endfunction()
