# The GStreamer interop test of the send adapters links GStreamer's core,
# app-sink and RTP libraries (installed by scripts/install-deps.sh).
pkg_check_modules(GST_SEND_ADAPTERS REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-rtp-1.0)
if(TARGET SendAdaptersGstreamerTest)
  target_link_libraries(SendAdaptersGstreamerTest PRIVATE PkgConfig::GST_SEND_ADAPTERS)
endif()
