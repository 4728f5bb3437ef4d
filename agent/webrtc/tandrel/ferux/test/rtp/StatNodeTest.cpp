// The statistics tree: lookups, leaf replacement, exact JSON texts, and the
// rate and average arithmetic on a simulated clock.
#include "stats/StatNode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "lib/Clock.h"

namespace ferux {
namespace {

using std::chrono::milliseconds;

// --- tree and JSON text ---------------------------------------------------

TEST(StatNodeTest, PrintsNestedNodesCountersAndTexts) {
  StatNode root;
  EXPECT_EQ(root.toString(), "{}");
  root["audio"].insertStat("bytes", CumulativeStat{12});
  root["audio"].insertStat("codec", StringStat{"opus"});
  root.insertStat("label", StringStat{"a"});
  EXPECT_EQ(root.toString(), R"({"audio":{"bytes":12,"codec":"opus"},"label":"a"})");

  root["video"];  // a lookup alone creates an empty node
  EXPECT_EQ(root.toString(), R"({"audio":{"bytes":12,"codec":"opus"},"label":"a","video":{}})");
}

TEST(StatNodeTest, KeysInByteOrderAndNumbersAsDecimalText) {
  StatNode root;
  root[uint64_t{9}];
  root[uint64_t{10}];
  root["b"];
  root["B"];
  root["\xC3\xA9"];  // UTF-8 sorts after ASCII as unsigned bytes
  EXPECT_EQ(root.toString(), "{\"10\":{},\"9\":{},\"B\":{},\"b\":{},\"\xC3\xA9\":{}}");
  EXPECT_TRUE(root.hasChild(uint64_t{9}));
  EXPECT_TRUE(root.hasChild("10"));
  EXPECT_FALSE(root.hasChild(uint64_t{0}));
  EXPECT_FALSE(root.hasChild("c"));  // asking creates nothing
  EXPECT_EQ(root.getMap().size(), 5u);

  root[uint64_t{5}].insertStat("ssrc", CumulativeStat{5});
  EXPECT_EQ(root["5"]["ssrc"].value(), 5u);  // number and text reach the same child
}

TEST(StatNodeTest, EscapesKeysAndTextsAsJson) {
  StatNode root;
  root.insertStat("say \"hi\"", StringStat{"a\"b\\c"});
  root.insertStat("ctl", StringStat{std::string("\n\r\t\b\f\x01\x1F", 7) + "\x7F\xE2\x82\xAC"});
  EXPECT_EQ(root.toString(),
            "{\"ctl\":\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7F\xE2\x82\xAC\",\"say \\\"hi\\\"\":\"a\\\"b\\\\c\"}");
}

TEST(StatNodeTest, InsertStatReplacesAndLookupsReturnTheLeaf) {
  StatNode root;
  root.insertStat("n", CumulativeStat{7});
  root.insertStat("n", CumulativeStat{3});
  EXPECT_EQ(root["n"].value(), 3u);
  root["n"] += 5;
  root["n"]++;
  EXPECT_EQ(root.toString(), R"({"n":9})");

  root.insertStat("n", StringStat{"text"});  // a text where a counter was
  root["n"] += 5;
  root["n"]++;
  EXPECT_EQ(root["n"].value(), 0u);
  EXPECT_EQ(root.toString(), R"({"n":"text"})");

  // Plain nodes ignore updates; a leaf given children still prints its value.
  root["plain"] += 4;
  root["plain"]++;
  EXPECT_EQ(root["plain"].value(), 0u);
  root.insertStat("c", CumulativeStat{1});
  root["c"]["hidden"];
  EXPECT_EQ(root.toString(), R"({"c":1,"n":"text","plain":{}})");

  auto& text = static_cast<StringStat&>(root["n"]);
  text = std::string("new");
  auto& counter = static_cast<CumulativeStat&>(root["c"]);
  counter = 40;
  EXPECT_EQ(root.toString(), R"({"c":40,"n":"new","plain":{}})");
}

TEST(StatNodeTest, CounterWrapsModulo64Bits) {
  CumulativeStat counter(~uint64_t{0});
  counter += 1;
  EXPECT_EQ(counter.value(), 0u);
  EXPECT_EQ(counter.toString(), "0");
  CumulativeStat max(~uint64_t{0});
  EXPECT_EQ(max.toString(), "18446744073709551615");
}

// --- RateStat -------------------------------------------------------------

TEST(RateStatTest, ClosesAPeriodAtTheFirstCallAfterIt) {
  auto clock = std::make_shared<SimulatedClock>();
  RateStat rate(milliseconds(1000), 8, clock);
  rate += 1000;
  clock->advanceTime(milliseconds(300));
  rate.add(500);
  clock->advanceTime(milliseconds(699));
  EXPECT_EQ(rate.value(), 0u);  // no period closed yet
  clock->advanceTime(milliseconds(251));
  EXPECT_EQ(rate.value(), 9600u);  // 1500 * 8 * 1000 / 1250
  EXPECT_EQ(rate.toString(), "9600");

  // An idle stretch closes one long period; the value that closes a period counts in it.
  clock->advanceTime(milliseconds(4000));
  rate.add(1000);
  EXPECT_EQ(rate.value(), 2000u);  // 1000 * 8 * 1000 / 4000
  rate++;
  clock->advanceTime(milliseconds(2000));
  EXPECT_EQ(rate.value(), 4u);  // 1 * 8 * 1000 / 2000
}

// --- MovingIntervalRateStat -----------------------------------------------

class MovingIntervalRateStatTest : public ::testing::Test {
 protected:
  // Ten intervals of 100 ms: a one-second window.
  MovingIntervalRateStatTest() : rate_(milliseconds(100), 10, 1.0, clock_) {}

  void at(int64_t ms) { clock_->advanceTime(milliseconds(ms) - (clock_->now().time_since_epoch())); }

  std::shared_ptr<SimulatedClock> clock_ = std::make_shared<SimulatedClock>();  // before rate_
  MovingIntervalRateStat rate_;
};

TEST_F(MovingIntervalRateStatTest, NothingBeforeTheFirstValueNorInItsMillisecond) {
  at(5000);
  EXPECT_EQ(rate_.value(), 0u);
  EXPECT_EQ(rate_.value(milliseconds(100)), 0u);
  rate_ += 100;
  EXPECT_EQ(rate_.value(), 0u);
  EXPECT_EQ(rate_.toString(), "0");
}

TEST_F(MovingIntervalRateStatTest, FillingWindowCountsOnlyItsOwnIntervals) {
  // The clock starts at zero: spans longer than the time since zero start there.
  rate_ += 100;  // t = 0
  at(100);
  rate_ += 100;
  at(200);
  rate_ += 100;
  at(250);
  // Whole window: (100 + 100 + half of the newest 100) over 250 ms.
  EXPECT_EQ(rate_.value(), 1000u);
  // The last 100 ms: the interval holding its start and half the newest,
  // not also the older interval.
  EXPECT_EQ(rate_.value(milliseconds(100)), 1500u);
  // A span inside the newest interval: only its elapsed share.
  EXPECT_EQ(rate_.value(milliseconds(30)), 1666u);  // 50 over 30 ms
}

TEST_F(MovingIntervalRateStatTest, FilledWindowSlides) {
  at(10000);
  for (int i = 0; i < 15; ++i) {
    at(10000 + 100 * i);
    rate_ += 100;
  }
  at(11450);                                          // intervals 5 to 14 in the window, the newest half elapsed
  EXPECT_EQ(rate_.value(), 1000u);                    // (900 + 50) over 950 ms
  EXPECT_EQ(rate_.value(milliseconds(100)), 1500u);   // (100 + 50) over 100 ms
  EXPECT_EQ(rate_.value(milliseconds(500)), 1100u);   // (500 + 50) over 500 ms
  EXPECT_EQ(rate_.value(milliseconds(30)), 1666u);    // newest only, not the whole ring
  EXPECT_EQ(rate_.value(milliseconds(5000)), 1000u);  // clipped to the window
}

TEST_F(MovingIntervalRateStatTest, APauseOfAWholeWindowClearsTheRing) {
  at(10000);
  rate_ += 1000000;
  at(10100);
  rate_ += 1000000;
  at(12250);  // 21 intervals later
  rate_ += 100;
  at(12300);
  rate_ += 100;  // the next interval keeps the value before it
  at(12350);
  rate_ += 100;
  at(12400);
  // The window ends with intervals 22 and 23; nothing of the old values.
  // Whole window: the older interval's 100 and the newest 200 over 1000 ms.
  EXPECT_EQ(rate_.value(), 300u);
  EXPECT_EQ(rate_.value(milliseconds(200)), 1500u);  // (100 + 200) over 200 ms
  // Long after the newest interval, a short span holds no data.
  at(14000);
  EXPECT_EQ(rate_.value(milliseconds(100)), 0u);
}

TEST_F(MovingIntervalRateStatTest, ScaleAndIncrement) {
  MovingIntervalRateStat bits(milliseconds(100), 10, 8.0, clock_);
  at(1000);
  bits += 125;
  bits++;
  at(1100);
  EXPECT_EQ(bits.value(), 10080u);  // 126 bytes over 100 ms, in bits per second
}

// --- MovingAverageStat ----------------------------------------------------

TEST(MovingAverageStatTest, AveragesTheLastSamples) {
  MovingAverageStat average(3);
  EXPECT_EQ(average.value(), 0u);
  EXPECT_EQ(average.value(3), 0u);
  average += 1;
  average += 2;
  average += 4;
  EXPECT_EQ(average.value(), 2u);    // 7/3
  average += 7;                      // replaces 1
  EXPECT_EQ(average.value(), 4u);    // 13/3
  EXPECT_EQ(average.value(2), 5u);   // (4 + 7) / 2 truncated
  EXPECT_EQ(average.value(10), 4u);  // no more than the window
  average += 1;                      // replaces 2: (4 + 7 + 1) / 3
  EXPECT_EQ(average.toString(), "4");
  average += 1;  // (7 + 1 + 1) / 3
  EXPECT_EQ(average.value(), 3u);

  MovingAverageStat one(3);
  one += 5;
  EXPECT_EQ(one.value(3), 5u);
  one++;  // (5 + 1) / 2
  EXPECT_EQ(one.value(), 3u);
}

TEST(MovingAverageStatTest, RoundsHalvesAwayFromZero) {
  MovingAverageStat average(2);
  average += 2;
  average += 3;
  EXPECT_EQ(average.value(), 3u);  // 2.5
  EXPECT_EQ(average.value(2), 2u);
}

}  // namespace
}  // namespace ferux
