# Test code is compiled for build speed: the test bodies (not the code under test, which
# comes from the libraries) are optimised for debugging, which takes about a third off
# their share of a build from scratch. (A precompiled header would take more off, but its
# file holds the clone's path, so the compiler cache could not reuse it in a fresh clone.)
function(zm_test_compile_speed target)
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
        target_compile_options(${target} PRIVATE -Og)
    endif()
endfunction()

# zm_add_test(NAME name LABEL area SOURCES ... LIBS ...)
# One GoogleTest binary per area, registered with CTest and labelled by area.
function(zm_add_test)
    cmake_parse_arguments(T "" "NAME;LABEL" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    zm_test_compile_speed(${T_NAME})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(${T_NAME} PRIVATE ZM_BIN_DIR="${ZM_BIN_DIR}"
        ZM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600)
endfunction()
