# An independent decoder reads the RTCP feedback we build: a small program
# writes PLI, FIR, REMB and NACK into a pcap, and tshark must decode them
# without a malformed mark and with the expected fields.
add_executable(RtcpPcapWriter ${CMAKE_CURRENT_LIST_DIR}/RtcpPcapWriter.cpp)
target_link_libraries(RtcpPcapWriter PRIVATE ferux_rtp)
set_target_properties(RtcpPcapWriter PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME RtcpTsharkDecode
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/rtcp_tshark_check.sh $<TARGET_FILE:RtcpPcapWriter>)
set_tests_properties(RtcpTsharkDecode PROPERTIES LABELS "tshark" TIMEOUT 120)
