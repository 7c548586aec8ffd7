# Test code is compiled for build speed: the test bodies (not the code under test, which
# comes from the libraries) are optimised for debugging, which takes about a third off
# their share of a build from scratch; and they carry line tables only, which is what a
# failure's stack trace and a sanitizer's report need (about a fifth off again). (A
# precompiled header would take more off, but its file holds the clone's path, so the
# compiler cache could not reuse it in a fresh clone.)
function(zm_test_compile_speed target)
    if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" OR CMAKE_BUILD_TYPE STREQUAL "Release")
        target_compile_options(${target} PRIVATE -Og)
    endif()
    if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -g1)
    endif()
    # Its files are compiled in shared units (zm_unity_sources). A fixture in a file's
    # anonymous namespace is fine where the file is a unit of its own; included into a shared
    # unit, gcc takes the file for a header and warns about it.
    if(ZM_UNITY_BATCH GREATER 1 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# A test program's files are compiled a few at a time in one unit: they share the heavy
# headers (GoogleTest, Qt, the model), which halves their share of a build from scratch.
# The unit includes each file by its path in the source tree (found through the include
# path), so the unit is the same text in every checkout and the compiler cache serves it
# in a fresh clone. ZM_UNITY_BATCH=1 compiles every file on its own.
set(ZM_UNITY_BATCH 8 CACHE STRING "Test files compiled together in one unit (1: each on its own)")
function(zm_unity_sources target out)
    set(units "")
    set(batch "")
    set(count 0)
    set(index 0)
    foreach(source IN LISTS ARGN)
        if(source MATCHES "^\\$<")
            list(APPEND units "${source}")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        if(ZM_UNITY_BATCH LESS_EQUAL 1 OR NOT path MATCHES "\\.cpp$")
            list(APPEND units "${path}")
            continue()
        endif()
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")
        string(APPEND batch "#include \"${relative}\"\n")
        math(EXPR count "${count} + 1")
        if(count EQUAL ZM_UNITY_BATCH)
            set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_unit_${index}.cpp")
            file(CONFIGURE OUTPUT "${unit}" CONTENT "${batch}")
            list(APPEND units "${unit}")
            set(batch "")
            set(count 0)
            math(EXPR index "${index} + 1")
        endif()
    endforeach()
    if(count GREATER 0)
        set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_unit_${index}.cpp")
        file(CONFIGURE OUTPUT "${unit}" CONTENT "${batch}")
        list(APPEND units "${unit}")
    endif()
    set(${out} "${units}" PARENT_SCOPE)
endfunction()

# CTest starts the test program, in every test that names it as its command, through the
# guard (tests/support/test_guard.cpp): whatever the program starts ends with it, a crash
# and a kill included, and a crash is reported as one at once.
# Every such program is listed (ZM_TEST_PROGRAMS), for the check that CTest runs each of its tests.
function(zm_guarded_test_program target)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/tests/zm_test_guard)
    add_dependencies(${target} zm_test_guard)
    set_property(GLOBAL APPEND PROPERTY ZM_TEST_PROGRAMS ${target})
endfunction()

# zm_add_test(NAME name LABEL area [PARTS n] SOURCES ... LIBS ...)
# One GoogleTest binary per area, registered with CTest and labelled by area. A program whose
# tests together take long is registered as PARTS entries (name_1of3 ...), each running every
# n-th of its tests (GoogleTest's shards), so that no entry comes near its time limit on a
# busy machine and the parts run side by side. The shards are GoogleTest's own: every test,
# also one added later, runs in exactly one of them.
function(zm_add_test)
    cmake_parse_arguments(T "" "NAME;LABEL;PARTS" "SOURCES;LIBS" ${ARGN})
    zm_unity_sources(${T_NAME} units ${T_SOURCES})
    add_executable(${T_NAME} ${units})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} zm_test_support zm_test_scratch_root zm_test_environment_check GTest::gtest GTest::gtest_main)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    zm_test_compile_speed(${T_NAME})
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    zm_guarded_test_program(${T_NAME})
    # ${name}_TESTS: the entries, for properties set after (an ENVIRONMENT is appended to).
    if(NOT T_PARTS OR T_PARTS LESS 2)
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600)
        set(${T_NAME}_TESTS ${T_NAME} PARENT_SCOPE)
        return()
    endif()
    set(entries "")
    math(EXPR last "${T_PARTS} - 1")
    foreach(index RANGE ${last})
        math(EXPR part "${index} + 1")
        set(entry ${T_NAME}_${part}of${T_PARTS})
        add_test(NAME ${entry} COMMAND ${T_NAME})
        set_tests_properties(${entry} PROPERTIES LABELS "${T_LABEL}" TIMEOUT 600
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${T_PARTS};GTEST_SHARD_INDEX=${index}")
        list(APPEND entries ${entry})
    endforeach()
    set(${T_NAME}_TESTS ${entries} PARENT_SCOPE)
endfunction()
