// The statistics tree of a media stream: inner nodes hold children by name,
// leaves hold a value (a counter, a text, a rate over fixed periods, a rate
// over a sliding window, a moving average). Every node renders itself as JSON
// text, so a whole tree prints as one JSON object.
//
// No lock: a tree is written and read on its stream's worker thread only.
// The rate leaves read their time from the clock given at construction.
#ifndef FERUX_STATS_STATNODE_H_
#define FERUX_STATS_STATNODE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/Clock.h"

namespace ferux {

class StatNode {
 public:
  StatNode() = default;
  StatNode(const StatNode&) = default;  // shares the child objects
  StatNode& operator=(const StatNode&) = default;
  virtual ~StatNode() = default;

  // The child of that name (a number as its decimal text), created as an
  // empty node when absent. A leaf placed with insertStat comes back as that
  // leaf, so updates through the returned reference reach it.
  virtual StatNode& operator[](const std::string& key);
  virtual StatNode& operator[](uint64_t key);
  virtual bool hasChild(const std::string& name);
  virtual bool hasChild(uint64_t value);

  // Updates; an inner node ignores them. operator++(int) is used for its
  // effect: what it returns carries no value.
  virtual StatNode& operator+=(uint64_t value);
  virtual StatNode operator++(int);
  virtual uint64_t value();

  virtual const std::map<std::string, std::shared_ptr<StatNode>>& getMap();

  // The children as a JSON object, in byte order of their keys, keys escaped
  // as JSON requires; "{}" when there are none.
  virtual std::string toString();

  // Replaces whatever child `key` held with a new shared copy of `stat`.
  template <typename Stat>
  void insertStat(const std::string& key, Stat&& stat) {
    using Leaf = std::decay_t<Stat>;
    static_assert(std::is_base_of<StatNode, Leaf>::value, "a statistic is a StatNode");
    node_map_.erase(key);
    node_map_.emplace(key, std::make_shared<Leaf>(std::forward<Stat>(stat)));
  }

 protected:
  std::map<std::string, std::shared_ptr<StatNode>> node_map_;
};

// Appends `text` to `out` as a JSON string body: quote, backslash and control
// characters escaped, everything else (UTF-8 included) unchanged.
void appendJsonEscaped(std::string& out, const std::string& text);

class StringStat : public StatNode {
 public:
  StringStat() = default;
  explicit StringStat(std::string text) : text_(std::move(text)) {}
  ~StringStat() override = default;

  StatNode& operator=(std::string text);
  StatNode& operator+=(uint64_t value) override;
  StatNode operator++(int) override;
  uint64_t value() override;
  // The text in double quotes, escaped as JSON requires.
  std::string toString() override;

 private:
  std::string text_;
};

class CumulativeStat : public StatNode {
 public:
  CumulativeStat() = default;
  explicit CumulativeStat(uint64_t initial) : total_(initial) {}
  ~CumulativeStat() override = default;

  StatNode& operator=(uint64_t value);
  StatNode& operator+=(uint64_t value) override;  // modulo 2^64
  StatNode operator++(int) override;
  uint64_t value() override;
  std::string toString() override;

 private:
  uint64_t total_ = 0;
};

// A rate over fixed periods: the sum of the values added in the last closed
// period, per second, times `scale`. A period closes at the first add, value
// or toString once `period` has elapsed, and lasts as long as actually
// elapsed. Limits: a period of at least one millisecond.
class RateStat : public StatNode {
 public:
  RateStat(duration period, double scale, std::shared_ptr<Clock> the_clock);
  ~RateStat() override = default;

  StatNode& operator+=(uint64_t value) override;
  StatNode operator++(int) override;
  uint64_t value() override;
  std::string toString() override;

  void add(uint64_t value);

 private:
  void checkPeriod();

  const duration period_;
  const double scale_;
  time_point calculation_start_;
  uint64_t current_period_total_ = 0;
  uint64_t last_period_calculated_rate_ = 0;
  std::shared_ptr<Clock> clock_;
};

// A rate over a sliding window of `intervals` intervals of `interval_size`,
// kept as a ring of per-interval sums. Until the window has first filled,
// the window starts at the first value. Limits: an interval of at least one
// millisecond and at least one interval.
class MovingIntervalRateStat : public StatNode {
 public:
  MovingIntervalRateStat(duration interval_size, uint32_t intervals, double scale, std::shared_ptr<Clock> clock);
  ~MovingIntervalRateStat() override = default;

  StatNode& operator+=(uint64_t value) override;
  StatNode operator++(int) override;
  // The rate over the whole window.
  uint64_t value() override;
  // The rate over the last `stat_interval` (whole milliseconds) of the window.
  uint64_t value(duration stat_interval);
  std::string toString() override;

  void add(uint64_t value);

 private:
  uint64_t calculateRateForInterval(uint64_t interval_to_calculate_ms);
  uint32_t getIntervalForTimeMs(uint64_t time_ms);
  uint32_t getNextInterval(uint32_t interval);
  void updateWindowTimes();
  uint64_t nowMs();

  const int64_t interval_size_ms_;
  const uint32_t intervals_in_window_;
  const double scale_;
  uint64_t calculation_start_ms_ = 0;
  uint64_t current_interval_ = 0;       // ring index of the newest interval
  uint64_t accumulated_intervals_ = 0;  // intervals begun since the first value
  uint64_t current_window_start_ms_ = 0;
  uint64_t current_window_end_ms_ = 0;  // end of the newest interval
  std::shared_ptr<std::vector<uint64_t>> sample_vector_;
  bool initialized_ = false;
  std::shared_ptr<Clock> clock_;
};

// The average of the last `window_size` samples. Limits: a window of at
// least one sample.
class MovingAverageStat : public StatNode {
 public:
  explicit MovingAverageStat(uint32_t window_size);
  ~MovingAverageStat() override = default;

  StatNode& operator+=(uint64_t value) override;
  StatNode operator++(int) override;
  // The average over the window, rounded to the nearest integer.
  uint64_t value() override;
  // The average of the newest `sample_number` samples, truncated.
  uint64_t value(uint32_t sample_number);
  std::string toString() override;

  void add(uint64_t value);

 private:
  double getAverage(uint32_t sample_number);

  std::shared_ptr<std::vector<uint64_t>> sample_vector_;
  const uint32_t window_size_;
  uint64_t next_sample_position_ = 0;  // samples added so far
  double current_average_ = 0.0;
};

}  // namespace ferux

#endif  // FERUX_STATS_STATNODE_H_
