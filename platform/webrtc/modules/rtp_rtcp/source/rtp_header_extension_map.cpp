#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"

#include <cstring>

namespace webrtc {
namespace {

struct ExtensionName {
  RTPExtensionType type;
  const char* uri;
};

constexpr ExtensionName kKnownExtensions[] = {
    {kRtpExtensionTransportSequenceNumber, RtpExtension::kTransportSequenceNumberUri},
    {kRtpExtensionMid, RtpExtension::kMidUri},
};

const char* UriOf(RTPExtensionType type) {
  for (const ExtensionName& e : kKnownExtensions) {
    if (e.type == type) return e.uri;
  }
  return nullptr;
}

bool ValidType(RTPExtensionType type) { return type > kRtpExtensionNone && type < kRtpExtensionNumberOfExtensions; }

}  // namespace

RtpHeaderExtensionMap::RtpHeaderExtensionMap() { std::memset(ids_, kInvalidId, sizeof(ids_)); }

bool RtpHeaderExtensionMap::Register(int id, RTPExtensionType type, const char* uri) {
  if (!ValidType(type) || id < RtpExtension::kMinId || id > RtpExtension::kMaxId) {
    return false;
  }
  if (uri != nullptr && std::strcmp(uri, UriOf(type)) != 0) return false;
  RTPExtensionType current = GetType(id);
  if (current == type) return true;
  if (current != kRtpExtensionNone || ids_[type] != kInvalidId) return false;
  ids_[type] = static_cast<uint8_t>(id);
  return true;
}

bool RtpHeaderExtensionMap::RegisterByUri(int id, const std::string& uri) {
  for (const ExtensionName& e : kKnownExtensions) {
    if (uri == e.uri) return Register(id, e.type);
  }
  return false;
}

int RtpHeaderExtensionMap::GetId(RTPExtensionType type) const { return ValidType(type) ? ids_[type] : kInvalidId; }

RTPExtensionType RtpHeaderExtensionMap::GetType(int id) const {
  if (id < RtpExtension::kMinId || id > RtpExtension::kMaxId) {
    return kRtpExtensionNone;
  }
  for (int t = kRtpExtensionNone + 1; t < kRtpExtensionNumberOfExtensions; ++t) {
    if (ids_[t] == id) return static_cast<RTPExtensionType>(t);
  }
  return kRtpExtensionNone;
}

int RtpHeaderExtensionMap::Deregister(RTPExtensionType type) {
  if (!ValidType(type)) return kInvalidId;
  int id = ids_[type];
  ids_[type] = kInvalidId;
  return id;
}

}  // namespace webrtc
