# Real-browser check of the SDP writer: Chromium in a loopback-only network
# namespace takes our answers to its offers, and our offer.
add_executable(SdpTool ${CMAKE_CURRENT_LIST_DIR}/browser/SdpTool.cpp)
target_link_libraries(SdpTool PRIVATE ferux_sdp)
set_target_properties(SdpTool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME SdpBrowserAccept
  COMMAND timeout -k 5 150 unshare -n sh -c
    "ip link set lo up && exec ${NODE_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/browser/accept.js $<TARGET_FILE:SdpTool>"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(SdpBrowserAccept PROPERTIES LABELS "browser" TIMEOUT 180)
