# One library per folder: every .cc except main.cc and *_test.cc goes into the
# library; every *_test.cc goes into one GoogleTest executable for the folder,
# built only when BUILD_TESTING is on. TEST_DEPENDS names libraries that only
# the folder's tests use (a test that checks one room's result against
# another's). POSIX_TESTS marks a folder whose tests use POSIX calls
# (processes, descriptors, temporary folders): the Windows build leaves
# them out.
function(folder_library name)
  cmake_parse_arguments(ARG "POSIX_TESTS" "" "DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cc ${tests})
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
  if(tests AND BUILD_TESTING AND NOT (WIN32 AND ARG_POSIX_TESTS))
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPENDS} GTest::gtest_main)
    # Under wine as on Windows: no runtime DLL to find.
    if(WIN32)
      target_link_options(${name}_tests PRIVATE -static)
    endif()
    set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endif()
endfunction()
