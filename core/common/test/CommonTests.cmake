# The threading tests share the watchdog and thread counter of the worker tests.
foreach(name JobTimerTest IOServiceTest)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/agent/webrtc/tandrel/ferux/test/thread)
endforeach()
