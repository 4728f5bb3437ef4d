# Real-browser checks of the peer connection: Chromium in a loopback-only
# network namespace offers audio and video bundled and connection-tool
# answers; connection-tool offers bundled and Chromium answers; and the
# same offer carries media that Chromium publishes to a second connection.
add_executable(connection-tool ${CMAKE_CURRENT_LIST_DIR}/browser/ConnectionTool.cpp)
target_link_libraries(connection-tool PRIVATE ferux_conn)
add_test(NAME ConnectionBrowser
  COMMAND timeout -k 5 150 unshare -n sh -c
    "ip link set lo up && exec ${NODE_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/browser/connection.js $<TARGET_FILE:connection-tool>"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ConnectionBrowser PROPERTIES LABELS "browser" TIMEOUT 180)
add_test(NAME ConnectionBrowserOffer
  COMMAND timeout -k 5 150 unshare -n sh -c
    "ip link set lo up && exec ${NODE_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/browser/connection.js $<TARGET_FILE:connection-tool> offer"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ConnectionBrowserOffer PROPERTIES LABELS "browser" TIMEOUT 180)
add_test(NAME ConnectionBrowserRelay
  COMMAND timeout -k 5 150 unshare -n sh -c
    "ip link set lo up && exec ${NODE_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/browser/connection.js $<TARGET_FILE:connection-tool> relay"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(ConnectionBrowserRelay PROPERTIES LABELS "browser" TIMEOUT 180)
