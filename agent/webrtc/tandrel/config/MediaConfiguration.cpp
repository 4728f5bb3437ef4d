#include "config/MediaConfiguration.h"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace tandrel {
namespace {

using nlohmann::json;

// A JSON number as an unsigned 32-bit value: an integer keeps its low 32
// bits (a negative one wraps), a fraction is truncated toward zero first.
uint32_t toUint32(const json& number) {
  if (number.is_number_unsigned()) {
    return static_cast<uint32_t>(number.get<uint64_t>());
  }
  if (number.is_number_integer()) {
    return static_cast<uint32_t>(static_cast<uint64_t>(number.get<int64_t>()));
  }
  double reduced = std::fmod(std::trunc(number.get<double>()), 4294967296.0);
  if (reduced < 0) {
    reduced += 4294967296.0;
  }
  return static_cast<uint32_t>(reduced);
}

// The optional number `key` of `entry`, 0 when absent or not a number.
uint32_t optionalNumber(const json& entry, const char* key) {
  auto it = entry.find(key);
  return (it != entry.end() && it->is_number()) ? toUint32(*it) : 0;
}

enum class EntryResult { kAccepted, kSkipped, kFailed };

EntryResult readCodec(const json& entry, ferux::RtpMap* codec, std::string* error) {
  auto payload_type = entry.find("payloadType");
  if (payload_type == entry.end() || !payload_type->is_number()) {
    return EntryResult::kSkipped;
  }
  auto encoding_name = entry.find("encodingName");
  if (encoding_name == entry.end() || !encoding_name->is_string()) {
    return EntryResult::kSkipped;
  }
  auto media_type = entry.find("mediaType");
  if (media_type == entry.end() || !media_type->is_string()) {
    return EntryResult::kSkipped;
  }
  const std::string& media = media_type->get_ref<const std::string&>();
  if (media == "video") {
    codec->media_type = ferux::VIDEO_TYPE;
  } else if (media == "audio") {
    codec->media_type = ferux::AUDIO_TYPE;
  } else {
    return EntryResult::kSkipped;
  }
  codec->payload_type = toUint32(*payload_type);
  codec->encoding_name = encoding_name->get<std::string>();
  codec->clock_rate = optionalNumber(entry, "clockRate");
  codec->channels = codec->media_type == ferux::AUDIO_TYPE ? optionalNumber(entry, "channels") : 0;

  auto parameters = entry.find("formatParameters");
  if (parameters != entry.end() && parameters->is_object()) {
    for (auto it = parameters->begin(); it != parameters->end(); ++it) {
      if (!it->is_string()) {
        *error = "formatParameters value of \"" + it.key() + "\" is not a string";
        return EntryResult::kFailed;
      }
      codec->format_parameters[it.key()] = it->get<std::string>();
    }
  }
  auto feedback = entry.find("feedbackTypes");
  if (feedback != entry.end() && feedback->is_array()) {
    for (const json& type : *feedback) {
      if (!type.is_string()) {
        *error = "feedbackTypes element is not a string";
        return EntryResult::kFailed;
      }
      codec->feedback_types.push_back(type.get<std::string>());
    }
  }
  return EntryResult::kAccepted;
}

}  // namespace

bool readMediaConfiguration(const std::string& text, MediaConfiguration* out, std::string* error) {
  json config = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (config.is_discarded()) {
    *error = "media configuration is not valid JSON";
    return false;
  }
  MediaConfiguration result;
  if (config.is_object()) {
    auto mappings = config.find("rtpMappings");
    if (mappings != config.end()) {
      // Iteration covers arrays, objects (by member name) and a lone value,
      // which as an element that is no object is a failure.
      for (const json& entry : *mappings) {
        if (entry.is_null()) {
          continue;
        }
        if (!entry.is_object()) {
          *error = "rtpMappings element is not an object";
          return false;
        }
        ferux::RtpMap codec{};
        switch (readCodec(entry, &codec, error)) {
          case EntryResult::kAccepted:
            result.rtp_mappings.push_back(std::move(codec));
            break;
          case EntryResult::kSkipped:
            break;
          case EntryResult::kFailed:
            return false;
        }
      }
    }
    auto extensions = config.find("extMappings");
    if (extensions != config.end()) {
      uint32_t id = 0;
      for (const json& uri : *extensions) {
        if (!uri.is_string()) {
          *error = "extMappings element is not a string";
          return false;
        }
        result.ext_mappings.emplace_back(id++, uri.get<std::string>());
      }
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace tandrel
