// GStreamer helpers for the send-path interop tests: encoded frames from a
// GStreamer encoder, H.264 start-code handling, and pulling buffers out of
// an appsink.
#ifndef TEST_RTP_RTCP_SEND_GST_TEST_UTIL_H_
#define TEST_RTP_RTCP_SEND_GST_TEST_UTIL_H_

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/include/module_common_types.h"

namespace webrtc {
namespace test {

struct EncodedFrame {
  std::vector<uint8_t> data;
  uint64_t pts_ns = 0;
  bool key = false;
};

inline std::vector<uint8_t> BufferBytes(GstBuffer* buffer) {
  std::vector<uint8_t> bytes;
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    bytes.assign(map.data, map.data + map.size);
    gst_buffer_unmap(buffer, &map);
  }
  return bytes;
}

// Every buffer that reaches the appsink named `sink` until end of stream.
inline std::vector<EncodedFrame> PullAll(GstElement* pipeline, const char* sink_name) {
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), sink_name);
  std::vector<EncodedFrame> frames;
  while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND)) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    EncodedFrame frame;
    frame.data = BufferBytes(buffer);
    frame.pts_ns = GST_BUFFER_PTS(buffer);
    frame.key = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    frames.push_back(std::move(frame));
    gst_sample_unref(sample);
  }
  gst_object_unref(sink);
  return frames;
}

inline GstElement* Launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr || error != nullptr) {
    ADD_FAILURE() << description << ": " << (error ? error->message : "");
    if (error) g_error_free(error);
    return pipeline;
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  return pipeline;
}

// True when the pipeline's bus carries no error message.
inline bool NoBusError(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  bool ok = true;
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    ADD_FAILURE() << "pipeline error: " << (error ? error->message : "?");
    if (error) g_error_free(error);
    gst_message_unref(message);
    ok = false;
  }
  gst_object_unref(bus);
  return ok;
}

inline void Stop(GstElement* pipeline) {
  if (pipeline == nullptr) return;
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// The frames of an encoder pipeline that ends in "appsink name=sink".
inline std::vector<EncodedFrame> EncodeFrames(const std::string& description) {
  GstElement* pipeline = Launch(description);
  if (pipeline == nullptr) return {};
  std::vector<EncodedFrame> frames = PullAll(pipeline, "sink");
  Stop(pipeline);
  return frames;
}

// Annex B with every start code four bytes long (x264 writes three-byte
// codes before SEI and slices).
inline std::vector<uint8_t> WithFourByteStartCodes(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  out.reserve(in.size() + 64);
  size_t i = 0;
  while (i < in.size()) {
    if (i + 3 <= in.size() && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
      if (out.size() < 1 || out.back() != 0) out.push_back(0);
      out.insert(out.end(), {0, 0, 1});
      i += 3;
    } else {
      out.push_back(in[i++]);
    }
  }
  return out;
}

// The NAL units of an Annex B frame with four-byte start codes.
inline RTPFragmentationHeader NalTable(const std::vector<uint8_t>& frame) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= frame.size(); ++i) {
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 0 && frame[i + 3] == 1) {
      starts.push_back(i + 4);
      i += 3;
    }
  }
  RTPFragmentationHeader table;
  table.Resize(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] - 4 : frame.size();
    table.fragmentationOffset[k] = starts[k];
    table.fragmentationLength[k] = end - starts[k];
  }
  return table;
}

}  // namespace test
}  // namespace webrtc

#endif  // TEST_RTP_RTCP_SEND_GST_TEST_UTIL_H_
