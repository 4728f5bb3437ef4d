# Real-browser check of the DTLS-SRTP transport: Chromium in a loopback-only
# network namespace publishes to transport-tool, and answers its offer.
add_test(NAME TransportBrowser
  COMMAND timeout -k 5 150 unshare -n sh -c
    "ip link set lo up && exec ${NODE_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/browser/browser.js $<TARGET_FILE:transport-tool> all"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(TransportBrowser PROPERTIES LABELS "browser" TIMEOUT 180)
