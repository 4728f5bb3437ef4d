# The frame kit's own test links the kit.
target_link_libraries(FrameKitTest PRIVATE quib_framekit)
