# The ranking tests share the watchdog and thread counter of the worker tests.
foreach(name SonvexTest SonvexStressTest)
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/agent/webrtc/tandrel/ferux/test/thread)
  endif()
endforeach()
