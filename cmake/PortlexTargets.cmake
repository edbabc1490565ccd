# Each source folder is one library made of the .cpp and .h files directly in the folders its
# CMake file lists (SUBDIRS, relative to it; "." for the folder itself). A sub-folder that is
# not listed belongs to no library. Files named *_main.cpp are program entries and stay out.
function(portlex_library name)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;PUBLIC_DEPS" ${ARGN})
  if(NOT ARG_SUBDIRS)
    message(FATAL_ERROR "portlex_library(${name}): list its folders with SUBDIRS")
  endif()
  set(sources)
  foreach(subdir IN LISTS ARG_SUBDIRS)
    set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${subdir})
    if(NOT IS_DIRECTORY ${dir})
      message(FATAL_ERROR "portlex_library(${name}): no folder ${dir}")
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(cpp_sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
  endif()
endfunction()

# One test program per folder under tests/ (its files directly in that folder), each test
# registered with CTest under the folder's name as label.
function(portlex_test_folder folder)
  cmake_parse_arguments(ARG "" "" "DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" target "test_${folder}")
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE portlex_test_support ${ARG_DEPS})
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${folder};${ARG_LABELS}" TIMEOUT 300)
endfunction()
