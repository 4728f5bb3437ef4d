# The audio frame tests link the frame objects (and through them korvel) and
# the test frame kit.
foreach(test AudioFrameConstructorTest AudioFramePacketizerTest AudioFramesConcurrencyTest)
  if(TARGET ${test})
    target_link_libraries(${test} PRIVATE quib_audioframes quib_framekit)
  endif()
endforeach()
