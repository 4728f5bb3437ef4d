// The media interfaces are a layout contract between two add-ons: two shared
// objects, each built on its own from MediaDefinitions.h, are loaded side by
// side with RTLD_LOCAL and call each other's sinks, sources and feedback
// objects only through the shared interfaces.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "layout/LayoutSides.h"

namespace {

class Module {
 public:
  explicit Module(const char *path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Module() {
    if (handle_) dlclose(handle_);
  }
  bool loaded() const { return handle_ != nullptr; }
  template <class Fn>
  Fn get(const char *name) const {
    void *symbol = dlsym(handle_, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
  }
  bool has(const char *name) const { return dlsym(handle_, name) != nullptr; }

 private:
  void *handle_;
};

TEST(LayoutContractTest, TwoAddOnsCallEachOtherThroughTheSharedInterfaces) {
  Module streamSide(LAYOUT_STREAM_SIDE);
  Module frameSide(LAYOUT_FRAME_SIDE);
  ASSERT_TRUE(streamSide.loaded()) << dlerror();
  ASSERT_TRUE(frameSide.loaded()) << dlerror();
  EXPECT_FALSE(streamSide.has("frame_create"));  // RTLD_LOCAL: nothing shared by name

  void *stream = streamSide.get<layout::StreamCreate>("stream_create")();
  void *frame = frameSide.get<layout::FrameCreate>("frame_create")();
  ferux::MediaSink *streamSink = streamSide.get<layout::StreamSink>("stream_sink")(stream);
  ferux::MediaSource *streamSource = streamSide.get<layout::StreamSource>("stream_source")(stream);
  ferux::MediaSink *constructor = frameSide.get<layout::FrameConstructor>("frame_constructor")(frame);
  ferux::MediaSource *packetizer = frameSide.get<layout::FramePacketizer>("frame_packetizer")(frame);
  auto streamLog = [&] { return std::string(streamSide.get<layout::Log>("stream_log")(stream)); };
  auto frameLog = [&] { return std::string(frameSide.get<layout::Log>("frame_log")(frame)); };

  // The frame side writes the stream's links and SSRCs under the stream's
  // monitor; the stream reads them through its own members.
  frameSide.get<layout::FrameBind>("frame_bind")(frame, streamSink, streamSource);
  EXPECT_EQ(streamSide.get<layout::StreamSinkSsrc>("stream_sink_ssrc")(stream), layout::kPacketizerSsrc);
  EXPECT_EQ(streamLog(), "links video=1 audio=none event=1 fb=1 sources=3;");
  EXPECT_EQ(frameLog(), "bound ssrc=12345678 sources=6,1,0;|");

  // Stream -> constructor (video, event), stream -> packetizer (feedback).
  EXPECT_EQ(streamSide.get<layout::StreamReceive>("stream_receive")(stream, "rtp-in", 6), 2006);
  EXPECT_EQ(streamSide.get<layout::StreamEvent>("stream_event")(stream), 7);
  EXPECT_EQ(streamSide.get<layout::StreamFeedback>("stream_feedback")(stream, "rtcp", 4), 3004);
  EXPECT_EQ(streamSide.get<layout::StreamAskPli>("stream_ask_pli")(packetizer), 42);
  streamSide.get<layout::StreamAwaitPeer>("stream_await_peer")(packetizer);  // the slot after close
  // Frame side -> stream (video from the packetizer, feedback from the constructor).
  EXPECT_EQ(frameSide.get<layout::FrameSend>("frame_send")(frame, streamSink, "rtp-out", 7), 7);
  EXPECT_EQ(frameSide.get<layout::FrameKeyFrame>("frame_key_frame")(frame), 1003);
  EXPECT_EQ(constructor->getFeedbackSource(), nullptr);  // a constructor leaves it null
  EXPECT_EQ(packetizer->getFeedbackSink()->deliverFeedback(std::make_shared<ferux::DataPacket>()), 3000);

  // The constructor leaves: only the links that name it go, then the waits.
  frameSide.get<layout::FrameLeave>("frame_leave")(frame, streamSink, streamSource);
  EXPECT_EQ(streamLog(),
            "video comp=0 len=7 type=0 bytes=rtp-out pic=-1 codec=VP8;"
            "feedback comp=0 len=3 type=0 bytes=PLI pic=-1 codec=;"
            "awaitSinkCalls;awaitFeedbackCalls;"
            "links video=0 audio=self event=0 fb=1 sources=3;");

  frameSide.get<layout::FrameCloseStream>("frame_close_stream")(streamSink, streamSource);
  streamSide.get<layout::StreamClosePeer>("stream_close_peer")(constructor);

  EXPECT_EQ(frameLog(),
            "bound ssrc=12345678 sources=6,1,0;"
            "video comp=1 len=6 bytes=rtp-in;"
            "event LayerInfoChangedEvent 320x180..640x360@30;"
            "constructor close;"
            "|feedback comp=2 len=4 bytes=rtcp;"
            "packetizer sendPLI;"
            "packetizer awaitSinkCalls;"
            "feedback comp=0 len=0 bytes=;");
  frameSide.get<layout::FrameUnbind>("frame_unbind")(frame, streamSink, streamSource);
  EXPECT_EQ(streamLog(),
            "video comp=0 len=7 type=0 bytes=rtp-out pic=-1 codec=VP8;"
            "feedback comp=0 len=3 type=0 bytes=PLI pic=-1 codec=;"
            "awaitSinkCalls;awaitFeedbackCalls;"
            "sendPLI;close;close;"
            "links video=0 audio=none event=0 fb=0 sources=3;");

  // Each side destroys its own objects through the virtual destructors.
  streamSide.get<layout::Destroy>("stream_destroy")(stream);
  frameSide.get<layout::Destroy>("frame_destroy")(frame);
}

}  // namespace
