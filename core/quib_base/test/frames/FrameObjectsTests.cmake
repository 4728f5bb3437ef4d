# The frame-object tests: the constructor's logic runs over the stand-in
# adapter library (FakeKorvel.cpp), everything else over korvel itself. All
# share the watchdog of the worker tests.
set(fake_korvel_tests VideoFrameConstructorTest VideoFramePacketizerLifeTest StreamLinksTest)
foreach(name ${fake_korvel_tests})
  if(TARGET ${name})
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FakeKorvel.cpp)
  endif()
endforeach()
file(GLOB frame_object_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Test.cpp)
foreach(src ${frame_object_tests})
  get_filename_component(name ${src} NAME_WE)
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/agent/webrtc/tandrel/ferux/test/thread)
    if(NOT name IN_LIST fake_korvel_tests)
      target_link_libraries(${name} PRIVATE korvel)
    endif()
  endif()
endforeach()
# The stream-links test lets go of the connection core's real stream.
if(TARGET StreamLinksTest)
  target_link_libraries(StreamLinksTest PRIVATE ferux_conn)
endif()
# The road test encodes and decodes with GStreamer through the engine's
# test fixture (header only).
if(TARGET VideoFramesRoadTest)
  target_include_directories(VideoFramesRoadTest PRIVATE ${CMAKE_SOURCE_DIR}/platform/webrtc)
endif()
