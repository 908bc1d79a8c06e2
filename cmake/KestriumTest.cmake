# kestrium_add_test(NAME name SOURCES a.cpp b.cpp LIBS lib... [WIDGETS] [NO_MAIN])
# One helper for every test executable. Widget tests run on Qt's offscreen platform; their
# executables bring their own main (which creates the QApplication) and pass NO_MAIN.
function(kestrium_add_test)
  cmake_parse_arguments(T "WIDGETS;NO_MAIN" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  # Helpers shared by tests of several folders (corpus.h) are included from tests/.
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Test code is mostly test-framework templates: -O1 and line-table debug information build it
  # in about two thirds of the time, and the code under test keeps the configuration's flags.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  if(NOT T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${T_NAME} PRIVATE
    KESTRIUM_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KESTRIUM_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    # Absent in a clone on its own; tests/corpus.h skips what needs it (or reads $KESTRIUM_CORPUS).
    KESTRIUM_CORPUS="${PROJECT_SOURCE_DIR}/../shared/corpus"
    KESTRIUM_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(env "")
  if(T_WIDGETS)
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 600)
endfunction()
