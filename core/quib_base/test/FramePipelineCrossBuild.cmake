# Two test modules, each compiled from the pipeline sources on its own (one
# optimised, one not) with hidden visibility, as two add-ons carry theirs.
# FramePipelineCrossBuildTest loads both and links objects of one to objects of the other.
set(QUIB_DIR ${CMAKE_SOURCE_DIR}/core/quib_base)
foreach(side a b)
  add_library(quib_cross_peer_${side} MODULE
    ${QUIB_DIR}/test/cross/CrossBuildPeer.cpp
    ${QUIB_DIR}/MediaFramePipeline.cpp
    ${QUIB_DIR}/SharedListLock.cpp)
  target_include_directories(quib_cross_peer_${side} PRIVATE ${CMAKE_SOURCE_DIR}/core)
  target_link_libraries(quib_cross_peer_${side} PRIVATE Boost::thread Threads::Threads)
  set_target_properties(quib_cross_peer_${side} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(FramePipelineCrossBuildTest quib_cross_peer_${side})
endforeach()
target_compile_options(quib_cross_peer_b PRIVATE -O0)
target_compile_definitions(FramePipelineCrossBuildTest PRIVATE
  CROSS_PEER_A="$<TARGET_FILE:quib_cross_peer_a>"
  CROSS_PEER_B="$<TARGET_FILE:quib_cross_peer_b>")
target_link_libraries(FramePipelineCrossBuildTest PRIVATE ${CMAKE_DL_LIBS})
