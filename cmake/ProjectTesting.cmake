# Test helpers.
#
# project_gtests(<dir> LIBS <libs...>): every <dir>/*Test.cpp becomes one
# GoogleTest executable linked with <libs>. A source may carry a line
#   // test-labels: tsan slow
# whose words become ctest labels. The "tsan" label marks the threading tests
# that the ThreadSanitizer configuration runs. <dir>/*.cmake files are
# included afterwards for tests that need more than one source.
include(GoogleTest)

function(project_gtests dir)
  if(PROJECT_NO_TESTS)
    return()
  endif()
  cmake_parse_arguments(PT "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*Test.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${PT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name} PRIVATE
      TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    file(STRINGS ${src} label_line REGEX "^// test-labels:" LIMIT_COUNT 1)
    set(labels gtest)
    if(label_line)
      string(REGEX REPLACE "^// test-labels:[ ]*" "" words "${label_line}")
      separate_arguments(words)
      list(APPEND labels ${words})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      TEST_LIST ${name}_TESTS PROPERTIES TIMEOUT 300)
    # LABELS set through PROPERTIES above would lose all but the first word
    # (the list is split again on its way to set_tests_properties), so the
    # labels are applied by an include that runs after discovery.
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${label_file}
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endforeach()
  file(GLOB extras CONFIGURE_DEPENDS ${dir}/*.cmake)
  foreach(extra ${extras})
    include(${extra})
  endforeach()
endfunction()

# project_node_tests(<name> <dir> [LABELS ...]): runs node's own test runner
# over <dir>/*.test.js, with the built add-ons' folder in ADDON_DIR.
function(project_node_tests name dir)
  if(PROJECT_NO_TESTS)
    return()
  endif()
  cmake_parse_arguments(PN "" "" "LABELS" ${ARGN})
  # Only *.test.js files: helper modules beside them are not test files.
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.test.js)
  add_test(NAME ${name}
    COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 ${files}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "node;${PN_LABELS}" TIMEOUT 600
    ENVIRONMENT "ADDON_DIR=${CMAKE_BINARY_DIR}/addons;LIB_DIR=${CMAKE_BINARY_DIR}/lib;BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# project_benchmarks(<dir> LIBS <libs...>): every <dir>/*.cpp becomes one
# Google Benchmark executable; built by default, never run as a test.
function(project_benchmarks dir)
  cmake_parse_arguments(PB "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    target_link_libraries(bench_${name} PRIVATE ${PB_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
    set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()
