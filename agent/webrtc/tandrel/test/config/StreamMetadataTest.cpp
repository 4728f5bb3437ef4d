/*
 * Checks how JSON text becomes a flat map of strings: accepted text replaces the output map,
 * refused text returns false and leaves it as it was.
 */
#include "config/StreamMetadata.h"

#include <gtest/gtest.h>

namespace {

using Map = std::map<std::string, std::string>;

TEST(StreamMetadataTest, MembersBecomeValueTextsInNameOrder) {
  const struct {
    const char* json;
    Map expected;
  } cases[] = {
      {R"({"s": "text", "n": 5, "o": {"x": [1]}, "a": [1, 2]})",
       {{"a", "[1,2]"}, {"n", "5"}, {"o", "[object]"}, {"s", "text"}}},
      {R"({"t": true, "f": false, "z": null, "d": 1.5, "q": "say \"hi\""})",
       {{"d", "1.5"}, {"f", "false"}, {"q", "say \"hi\""}, {"t", "true"}, {"z", "null"}}},
      {R"({})", {}},
      {R"(null)", {}},
      {R"([])", {}},
  };
  for (const auto& c : cases) {
    // The seeded entry must be gone afterwards, even for {}, null and [], so success replaces the
    // map instead of merging into it.
    Map out{{"stale", "x"}};
    EXPECT_TRUE(tandrel::readStreamMetadata(c.json, &out)) << c.json;
    EXPECT_EQ(out, c.expected) << c.json;
  }
}

TEST(StreamMetadataTest, TextsThatAreNoObjectAreRefusedAndChangeNothing) {
  // An array is accepted only when empty: [] passes above, [1] fails here.
  for (const char* json :
       {"", "not json", "5", "\"text\"", "true", "[1]", "{\"a\": 1} trailing", "{\"a\": }", "{\"a\": 1,}"}) {
    Map out{{"kept", "1"}};
    EXPECT_FALSE(tandrel::readStreamMetadata(json, &out)) << json;
    EXPECT_EQ(out, (Map{{"kept", "1"}})) << json;
  }
}

}  // namespace
