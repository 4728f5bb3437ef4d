#include "config/StreamMetadata.h"

#include <nlohmann/json.hpp>

namespace tandrel {

bool readStreamMetadata(const std::string& text, std::map<std::string, std::string>* out) {
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return false;
  if (parsed.is_null() || (parsed.is_array() && parsed.empty())) {
    out->clear();
    return true;
  }
  if (!parsed.is_object()) return false;
  std::map<std::string, std::string> metadata;
  for (const auto& [name, value] : parsed.items()) {
    if (value.is_string()) {
      metadata[name] = value.get<std::string>();
    } else if (value.is_object()) {
      metadata[name] = "[object]";
    } else {
      metadata[name] = value.dump();
    }
  }
  *out = std::move(metadata);
  return true;
}

}  // namespace tandrel
