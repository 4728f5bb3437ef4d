# dtlsprobe.node: the DTLS engine and SRTP channel inside node (test only;
# it goes to the tests folder, apart from the deliverables).
node_addon(dtlsprobe ${CMAKE_CURRENT_LIST_DIR}/node/DtlsProbe.cpp)
target_link_libraries(dtlsprobe PRIVATE ferux_dtls)
set_target_properties(dtlsprobe PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
project_node_tests(dtls_node ${CMAKE_CURRENT_LIST_DIR}/node)
