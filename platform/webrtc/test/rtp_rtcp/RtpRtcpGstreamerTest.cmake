# The GStreamer test links GStreamer's core, app-sink and RTP
# libraries (installed by scripts/install-deps.sh).
pkg_check_modules(GST_RTP_RTCP_TEST REQUIRED IMPORTED_TARGET
  gstreamer-1.0 gstreamer-app-1.0 gstreamer-rtp-1.0)
target_link_libraries(RtpRtcpGstreamerTest PRIVATE PkgConfig::GST_RTP_RTCP_TEST)
