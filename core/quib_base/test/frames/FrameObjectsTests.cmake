# The frame-object tests: the constructor's logic runs over the stand-in
# adapter library (FakeKorvel.cpp), everything else over korvel itself. All
# share the watchdog of the worker tests.
foreach(name VideoFrameConstructorTest VideoFramePacketizerLifeTest)
  if(TARGET ${name})
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeKorvel.cpp)
  endif()
endforeach()
file(GLOB frame_object_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Test.cpp)
foreach(src ${frame_object_tests})
  get_filename_component(name ${src} NAME_WE)
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/agent/webrtc/tandrel/ferux/test/thread)
    if(NOT name MATCHES "^(VideoFrameConstructorTest|VideoFramePacketizerLifeTest)$")
      target_link_libraries(${name} PRIVATE korvel)
    endif()
  endif()
endforeach()
# The road test encodes and decodes with GStreamer through the engine's
# test fixture (header only).
if(TARGET VideoFramesRoadTest)
  target_include_directories(VideoFramesRoadTest PRIVATE ${CMAKE_SOURCE_DIR}/platform/webrtc)
endif()
