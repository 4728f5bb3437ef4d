# Layout contract: two shared objects, each built on its own from the media
# interfaces, loaded side by side by LayoutContractTest.
foreach(side stream frame)
  if(side STREQUAL "stream")
    set(src ${CMAKE_CURRENT_LIST_DIR}/layout/StreamSide.cpp)
  else()
    set(src ${CMAKE_CURRENT_LIST_DIR}/layout/FrameSide.cpp)
  endif()
  add_library(layout_${side}_side MODULE ${src})
  target_link_libraries(layout_${side}_side PRIVATE ferux_deps)
  target_include_directories(layout_${side}_side PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  set_target_properties(layout_${side}_side PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_dependencies(LayoutContractTest layout_${side}_side)
endforeach()
target_include_directories(LayoutContractTest PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(LayoutContractTest PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(LayoutContractTest PRIVATE
  LAYOUT_STREAM_SIDE="$<TARGET_FILE:layout_stream_side>"
  LAYOUT_FRAME_SIDE="$<TARGET_FILE:layout_frame_side>")
