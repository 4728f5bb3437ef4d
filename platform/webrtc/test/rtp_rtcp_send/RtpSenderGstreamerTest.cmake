# The GStreamer interop tests link GStreamer's core and app-sink libraries
# (installed by scripts/install-deps.sh).
pkg_check_modules(GST_SEND_INTEROP REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0)
foreach(t RtpSenderGstreamerTest RtpNackLoopTest UlpfecGstreamerTest)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE PkgConfig::GST_SEND_INTEROP)
  endif()
endforeach()
