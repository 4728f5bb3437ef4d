# tshark, as an independent decoder, reads the sender report the module
# sends and the PLI and FIR it acts on (the writer checks the acting).
add_executable(RtcpSendPcapWriter ${CMAKE_CURRENT_LIST_DIR}/RtcpSendPcapWriter.cpp)
target_link_libraries(RtcpSendPcapWriter PRIVATE webrtc_platform)
set_target_properties(RtcpSendPcapWriter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME RtcpSendTsharkDecode
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rtcp_send_tshark_check.sh $<TARGET_FILE:RtcpSendPcapWriter>)
set_tests_properties(RtcpSendTsharkDecode PROPERTIES LABELS "tshark" TIMEOUT 120)
