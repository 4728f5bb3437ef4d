#include "WebRtcConnection.h"

#include <functional>
#include <future>
#include <map>
#include <vector>

#include "IOThreadPool.h"
#include "MediaStream.h"
#include "ScriptArgs.h"
#include "ThreadPool.h"
#include "WorkerWait.h"
#include "config/MediaConfiguration.h"
#include "ferux/MediaStream.h"

using script_args::requireArgs;
using script_args::toBool;
using script_args::toString;
using script_args::toUint32;

DEFINE_LOGGER(WebRtcConnection, "WebRtcConnectionWrapper");

namespace {

constexpr int kMinArgs = 7;
constexpr int kTurnArgs = 16;  // the form with TURN server and local addresses

uint16_t toUint16(v8::Local<v8::Value> value) { return static_cast<uint16_t>(toUint32(value)); }
int32_t toInt32(v8::Local<v8::Value> value) { return static_cast<int32_t>(toUint32(value)); }

// The core connection of the receiver, or empty once closed.
std::shared_ptr<ferux::WebRtcConnection> coreOf(const Nan::FunctionCallbackInfo<v8::Value>& info) {
  return Nan::ObjectWrap::Unwrap<WebRtcConnection>(info.Holder())->me;
}

// The connection's streams whose id is `id` (all of them when `id` is null),
// listed on the connection's worker, where the list is kept. Empty when the
// worker is closed.
std::vector<std::shared_ptr<ferux::MediaStream>> streamsOf(const std::shared_ptr<ferux::WebRtcConnection>& connection,
                                                           const std::string* id) {
  auto listed = std::make_shared<std::promise<std::vector<std::shared_ptr<ferux::MediaStream>>>>();
  auto future = listed->get_future();
  const std::string wanted = id ? *id : std::string();
  const bool all = id == nullptr;
  connection->asyncTask([listed, wanted, all](std::shared_ptr<ferux::WebRtcConnection> self) {
    std::vector<std::shared_ptr<ferux::MediaStream>> streams;
    self->forEachMediaStream([&](const std::shared_ptr<ferux::MediaStream>& stream) {
      if (all || stream->getId() == wanted) streams.push_back(stream);
    });
    listed->set_value(std::move(streams));
  });
  if (!tandrel::waitOnWorker(future, *connection->getWorker())) {
    return {};
  }
  return future.get();
}

// True when the connection's worker was started; otherwise throws an Error.
// Its stream list is kept on that worker, so before the pool's start nothing
// can tell which streams to detach, and a wait for it would never end.
bool requireStartedWorker(const std::shared_ptr<ferux::WebRtcConnection>& connection) {
  if (connection->getWorker()->isStarted()) {
    return true;
  }
  Nan::ThrowError("The thread pool of the connection has not been started");
  return false;
}

// Runs f on the connection's local model, just refreshed from the streams
// (getLocalSdpInfo), under the core's model lock: the worker and the IO
// worker change the model meanwhile. The SSRC-map methods go through here.
void withRefreshedLocalSdp(const std::shared_ptr<ferux::WebRtcConnection>& connection,
                           const std::function<void(ferux::SdpInfo&)>& f) {
  connection->getLocalSdpInfo();
  connection->withLocalSdpInfo(f);
}

}  // namespace

WebRtcConnection::WebRtcConnection() = default;

WebRtcConnection::~WebRtcConnection() { closeCore(); }

NAN_MODULE_INIT(WebRtcConnection::Init) {
  defineClass(target, "WebRtcConnection", New,
              {{"stop", stop},
               {"close", close},
               {"init", init},
               {"setRemoteSdp", setRemoteSdp},
               {"addRemoteCandidate", addRemoteCandidate},
               {"removeRemoteCandidate", removeRemoteCandidate},
               {"getLocalSdp", getLocalSdp},
               {"getCurrentState", getCurrentState},
               {"createOffer", createOffer},
               {"addMediaStream", addMediaStream},
               {"removeMediaStream", removeMediaStream},
               {"setAudioSsrc", setAudioSsrc},
               {"getAudioSsrcMap", getAudioSsrcMap},
               {"setVideoSsrcList", setVideoSsrcList},
               {"getVideoSsrcMap", getVideoSsrcMap}});
}

NAN_METHOD(WebRtcConnection::New) {
  if (!info.IsConstructCall()) {
    return;
  }
  if (!requireArgs(info, kMinArgs)) {
    return;
  }
  ThreadPool* thread_pool = ThreadPool::unwrapInstance(info[0], "threadPool");
  if (!thread_pool) return;
  IOThreadPool* io_thread_pool = IOThreadPool::unwrapInstance(info[1], "ioThreadPool");
  if (!io_thread_pool) return;

  const std::string id = toString(info[2]);
  ferux::IceConfig ice;
  ice.stun_server = toString(info[3]);
  ice.stun_port = toUint16(info[4]);
  ice.min_port = toUint16(info[5]);
  ice.max_port = toUint16(info[6]);
  ice.should_trickle = toBool(info[7]);
  const std::string media_config = toString(info[8]);
  ice.use_nicer = toBool(info[9]);

  tandrel::MediaConfiguration config;
  std::string error;
  if (!tandrel::readMediaConfiguration(media_config, &config, &error)) {
    Nan::ThrowError(("Bad media configuration: " + error).c_str());
    return;
  }

  if (info.Length() == kTurnArgs) {
    ice.turn_server = toString(info[10]);
    ice.turn_port = toUint16(info[11]);
    ice.turn_username = toString(info[12]);
    ice.turn_pass = toString(info[13]);
    ice.network_interface = toString(info[14]);
    if (!info[15]->IsArray()) {
      Nan::ThrowTypeError("ipAddresses must be an array");
      return;
    }
    v8::Local<v8::Array> addresses = info[15].As<v8::Array>();
    for (uint32_t i = 0; i < addresses->Length(); ++i) {
      if (!Nan::Has(addresses, i).FromMaybe(false)) continue;  // a hole
      v8::Local<v8::Value> address;
      if (Nan::Get(addresses, i).ToLocal(&address)) ice.ip_addresses.push_back(toString(address));
    }
  }

  std::shared_ptr<ferux::Worker> worker = thread_pool->me->getLessUsedWorker();
  std::shared_ptr<ferux::IOWorker> io_worker = io_thread_pool->me->getLessUsedIOWorker();

  auto* wrapper = new WebRtcConnection();
  wrapper->me = std::make_shared<ferux::WebRtcConnection>(worker, io_worker, id, ice, config.rtp_mappings,
                                                          config.ext_mappings, wrapper);
  wrap(wrapper, info);
}

void WebRtcConnection::closeCore() {
  if (me) {
    // Once this returns no notifyEvent runs or starts (the core calls its
    // listener under the mutex this takes).
    me->setWebRtcConnectionEventListener(nullptr);
    me->close();
    me.reset();
  }
  // Nothing is delivered after close. The callback is a strong handle, and
  // a script callback usually captures this very object: kept, it would
  // hold the closed object and all it reaches until the process ends.
  events_.close();
}

void WebRtcConnection::notifyEvent(ferux::WebRTCEvent event, const std::string& message, const std::string& stream_id) {
  if (events_.push({event, message, stream_id}) && !warned_drop_.exchange(true)) {
    ELOG_WARN(
        "message: more than %zu connection events before init, the oldest are dropped (the newest state is "
        "kept), id: %s",
        tandrel::ConnectionEventQueue::kMaxWaiting, me ? me->getId() : std::string());
  }
}

bool WebRtcConnection::eventArgs(const tandrel::ConnectionEventQueue::Event& event, v8::Local<v8::Value> (&argv)[3]) {
  argv[0] = Nan::New(event.code);
  return script_events::toScript(event.message, &argv[1]) && script_events::toScript(event.stream_id, &argv[2]);
}

NAN_METHOD(WebRtcConnection::init) {
  WebRtcConnection* self = unwrapSelf(info);
  std::shared_ptr<ferux::WebRtcConnection> core = self->me;
  if (!core) return;
  if (!info[0]->IsFunction()) {
    Nan::ThrowTypeError("callback must be a function");
    return;
  }
  self->events_.setCallback(info[0].As<v8::Function>());
  info.GetReturnValue().Set(core->init());
}

NAN_METHOD(WebRtcConnection::close) { unwrapSelf(info)->closeCore(); }

NAN_METHOD(WebRtcConnection::stop) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core || !requireStartedWorker(core)) return;
  for (const auto& stream : streamsOf(core, nullptr)) tandrel::detachSinks(stream);
}

NAN_METHOD(WebRtcConnection::removeMediaStream) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core || !requireStartedWorker(core)) return;
  const std::string id = toString(info[0]);
  for (const auto& stream : streamsOf(core, &id)) tandrel::detachSinks(stream);
}

NAN_METHOD(WebRtcConnection::setRemoteSdp) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  info.GetReturnValue().Set(core->setRemoteSdp(toString(info[0]), toString(info[1])));
}

NAN_METHOD(WebRtcConnection::addRemoteCandidate) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  info.GetReturnValue().Set(core->addRemoteCandidate(toString(info[0]), toInt32(info[1]), toString(info[2])));
}

NAN_METHOD(WebRtcConnection::removeRemoteCandidate) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  info.GetReturnValue().Set(core->removeRemoteCandidate(toString(info[0]), toInt32(info[1]), toString(info[2])));
}

NAN_METHOD(WebRtcConnection::getLocalSdp) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  info.GetReturnValue().Set(Nan::New(core->getLocalSdp()).ToLocalChecked());
}

NAN_METHOD(WebRtcConnection::getCurrentState) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  info.GetReturnValue().Set(static_cast<int>(core->getCurrentState()));
}

NAN_METHOD(WebRtcConnection::createOffer) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  if (!requireArgs(info, 3)) return;
  info.GetReturnValue().Set(core->createOffer(toBool(info[0]), toBool(info[1]), toBool(info[2])));
}

NAN_METHOD(WebRtcConnection::addMediaStream) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  MediaStream* stream = MediaStream::unwrapInstance(info[0], "stream");
  if (!stream) return;
  if (stream->me) core->addMediaStream(stream->me);  // a closed stream adds nothing
}

NAN_METHOD(WebRtcConnection::setAudioSsrc) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  const std::string id = toString(info[0]);
  const uint32_t ssrc = toUint32(info[1]);
  withRefreshedLocalSdp(core, [&](ferux::SdpInfo& local) { local.audio_ssrc_map[id] = ssrc; });
}

NAN_METHOD(WebRtcConnection::getAudioSsrcMap) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  std::map<std::string, uint32_t> ssrcs;
  withRefreshedLocalSdp(core, [&](ferux::SdpInfo& local) { ssrcs = local.audio_ssrc_map; });
  v8::Local<v8::Object> map = Nan::New<v8::Object>();
  for (const auto& [id, ssrc] : ssrcs) {
    Nan::Set(map, Nan::New(id).ToLocalChecked(), Nan::New<v8::Uint32>(ssrc));
  }
  info.GetReturnValue().Set(map);
}

NAN_METHOD(WebRtcConnection::setVideoSsrcList) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  if (!info[1]->IsArray()) {
    Nan::ThrowTypeError("ssrcs must be an array");
    return;
  }
  const std::string id = toString(info[0]);
  v8::Local<v8::Array> array = info[1].As<v8::Array>();
  std::vector<uint32_t> ssrcs;
  ssrcs.reserve(array->Length());
  for (uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> element;
    ssrcs.push_back(Nan::Get(array, i).ToLocal(&element) ? toUint32(element) : 0);
  }
  withRefreshedLocalSdp(core, [&](ferux::SdpInfo& local) { local.video_ssrc_map[id] = std::move(ssrcs); });
}

NAN_METHOD(WebRtcConnection::getVideoSsrcMap) {
  std::shared_ptr<ferux::WebRtcConnection> core = coreOf(info);
  if (!core) return;
  std::map<std::string, std::vector<uint32_t>> lists;
  withRefreshedLocalSdp(core, [&](ferux::SdpInfo& local) { lists = local.video_ssrc_map; });
  v8::Local<v8::Object> map = Nan::New<v8::Object>();
  for (const auto& [id, ssrcs] : lists) {
    v8::Local<v8::Array> list = Nan::New<v8::Array>(static_cast<int>(ssrcs.size()));
    for (size_t i = 0; i < ssrcs.size(); ++i) {
      Nan::Set(list, static_cast<uint32_t>(i), Nan::New<v8::Uint32>(ssrcs[i]));
    }
    Nan::Set(map, Nan::New(id).ToLocalChecked(), list);
  }
  info.GetReturnValue().Set(map);
}
