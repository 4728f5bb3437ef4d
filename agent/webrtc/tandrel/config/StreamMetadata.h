// Reader of the metadata JSON text that the script layer gives a media
// stream: a flat map from member name to value text, which the stream keeps
// as statistics and log context pairs.
//
//   {"user": "ann", "seat": 5, "extra": {"a": 1}, "tags": [1, 2]}
//   -> user=ann, seat=5, extra=[object], tags=[1,2]   (in name order)
#ifndef TANDREL_CONFIG_STREAMMETADATA_H_
#define TANDREL_CONFIG_STREAMMETADATA_H_

#include <map>
#include <string>

namespace tandrel {

// Strings give their text without quotes, objects "[object]", every other
// value its compact JSON. JSON null and an empty array give an empty map.
// Returns false, leaving `out` untouched, for a text that is not one strict
// JSON value or whose top level is a plain value or a non-empty array.
bool readStreamMetadata(const std::string& text, std::map<std::string, std::string>* out);

}  // namespace tandrel

#endif  // TANDREL_CONFIG_STREAMMETADATA_H_
