# SPDX-License-Identifier: GPL-3.0-or-later

# A library of this project: warnings on, includes rooted at src/ (so code says
# #include "corvexa/common/io/textstream.h").
function(add_ramulo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${RAMULO_WARNINGS}>)
    if(RAMULO_SANITIZE_OPTIONS)
        target_compile_options(${name} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:${RAMULO_SANITIZE_OPTIONS}>")
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# An executable of this project. A program that starts runner children (the
# window, ramulo-quick, the tests' helpers) calls the child-mode dispatcher
# (runChildIfRequested) first in its main(); ramulo-fasttree and the engine
# probe start none.
function(add_ramulo_executable name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    qt_add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${RAMULO_WARNINGS} ${RAMULO_SANITIZE_OPTIONS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# Widget tests and pictures see one screen of an ordinary desktop, not the
# offscreen platform's 800 x 800, which the window would have to shrink for.
set(RAMULO_OFFSCREEN "offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/common/desktop-screen.json")

# One QtTest executable under CTest. GUI tests run on the offscreen platform.
# add_ramulo_test(tst_name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s])
function(add_ramulo_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    qt_add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${name} PRIVATE ${RAMULO_WARNINGS} ${RAMULO_SANITIZE_OPTIONS})
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    # The suites' shared helpers (tests/common) are included as "common/...".
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        RAMULO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        RAMULO_BUILD_DIR="${CMAKE_BINARY_DIR}"
        $<$<BOOL:${RAMULO_SANITIZE}>:RAMULO_SANITIZE>)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=${RAMULO_OFFSCREEN}"
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${ARG_LABELS}")
endfunction()

# A program that renders pictures to <build>/screenshots for people to look
# at. Not a test: it asserts nothing a user sees. Built and run by
# `cmake --build build --target screenshots`.
# add_ramulo_screenshots(name SOURCES ... LIBS ...)
function(add_ramulo_screenshots name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    qt_add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
        EXCLUDE_FROM_ALL ON
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_options(${name} PRIVATE ${RAMULO_WARNINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
    # The suites' shared helpers (tests/common) are included as "common/...".
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PRIVATE
        RAMULO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
        RAMULO_BUILD_DIR="${CMAKE_BINARY_DIR}")
    add_custom_target(${name}_run
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=${RAMULO_OFFSCREEN} $<TARGET_FILE:${name}>
        DEPENDS ${name}
        VERBATIM)
    add_dependencies(screenshots ${name}_run)
endfunction()
