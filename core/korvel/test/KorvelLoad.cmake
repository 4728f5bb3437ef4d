# KorvelLoadTest loads the built libkorvel.so with dlopen, so it must not
# link the library: it sees the process before and after the load.
add_executable(KorvelLoadTest ${CMAKE_CURRENT_LIST_DIR}/load/KorvelLoadTest.cpp)
target_include_directories(KorvelLoadTest PRIVATE ${CMAKE_SOURCE_DIR}/core ${CMAKE_SOURCE_DIR}/platform/webrtc)
target_link_libraries(KorvelLoadTest PRIVATE GTest::gtest GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
target_compile_definitions(KorvelLoadTest PRIVATE KORVEL_LIBRARY="$<TARGET_FILE:korvel>")
set_target_properties(KorvelLoadTest PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(KorvelLoadTest korvel)
gtest_discover_tests(KorvelLoadTest DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES LABELS "gtest;tsan" TIMEOUT 300)
