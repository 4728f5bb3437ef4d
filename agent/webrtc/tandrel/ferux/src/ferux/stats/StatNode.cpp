#include "stats/StatNode.h"

#include <algorithm>
#include <cmath>

#include "lib/ClockUtils.h"

namespace ferux {

// --- JSON text ------------------------------------------------------------

void appendJsonEscaped(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
}

// --- StatNode -------------------------------------------------------------

StatNode& StatNode::operator[](const std::string& key) {
  if (!hasChild(key)) node_map_[key] = std::make_shared<StatNode>();
  return *node_map_[key];
}

StatNode& StatNode::operator[](uint64_t key) { return (*this)[std::to_string(key)]; }

bool StatNode::hasChild(const std::string& name) { return node_map_.find(name) != node_map_.end(); }

bool StatNode::hasChild(uint64_t value) { return hasChild(std::to_string(value)); }

StatNode& StatNode::operator+=(uint64_t /*value*/) { return *this; }

StatNode StatNode::operator++(int) { return StatNode(); }

uint64_t StatNode::value() { return 0; }

const std::map<std::string, std::shared_ptr<StatNode>>& StatNode::getMap() { return node_map_; }

std::string StatNode::toString() {
  std::string out = "{";
  bool first = true;
  for (const auto& child : node_map_) {
    if (!first) out += ',';
    first = false;
    out += '"';
    appendJsonEscaped(out, child.first);
    out += "\":";
    out += child.second->toString();
  }
  out += '}';
  return out;
}

// --- StringStat -----------------------------------------------------------

StatNode& StringStat::operator=(std::string text) {
  text_ = std::move(text);
  return *this;
}

StatNode& StringStat::operator+=(uint64_t /*value*/) { return *this; }

StatNode StringStat::operator++(int) { return StatNode(); }

uint64_t StringStat::value() { return 0; }

std::string StringStat::toString() {
  std::string out;
  out.reserve(text_.size() + 2);
  out += '"';
  appendJsonEscaped(out, text_);
  out += '"';
  return out;
}

// --- CumulativeStat -------------------------------------------------------

StatNode& CumulativeStat::operator=(uint64_t value) {
  total_ = value;
  return *this;
}

StatNode& CumulativeStat::operator+=(uint64_t value) {
  total_ += value;
  return *this;
}

StatNode CumulativeStat::operator++(int) {
  total_ += 1;
  return StatNode();
}

uint64_t CumulativeStat::value() { return total_; }

std::string CumulativeStat::toString() { return std::to_string(total_); }

// --- RateStat -------------------------------------------------------------

RateStat::RateStat(duration period, double scale, std::shared_ptr<Clock> the_clock)
    : period_(period), scale_(scale), calculation_start_(the_clock->now()), clock_(std::move(the_clock)) {}

StatNode& RateStat::operator+=(uint64_t value) {
  add(value);
  return *this;
}

StatNode RateStat::operator++(int) {
  add(1);
  return StatNode(*this);
}

uint64_t RateStat::value() {
  checkPeriod();
  return last_period_calculated_rate_;
}

std::string RateStat::toString() { return std::to_string(value()); }

void RateStat::add(uint64_t value) {
  current_period_total_ += value;
  checkPeriod();
}

void RateStat::checkPeriod() {
  const time_point now = clock_->now();
  const duration delay = now - calculation_start_;
  if (delay < period_) return;
  const double rate = current_period_total_ * scale_ * 1000.0 / ClockUtils::durationToMs(delay);
  last_period_calculated_rate_ = static_cast<uint64_t>(rate);
  current_period_total_ = 0;
  calculation_start_ = now;
}

// --- MovingIntervalRateStat -----------------------------------------------

MovingIntervalRateStat::MovingIntervalRateStat(duration interval_size, uint32_t intervals, double scale,
                                               std::shared_ptr<Clock> clock)
    : interval_size_ms_(ClockUtils::durationToMs(interval_size)),
      intervals_in_window_(intervals),
      scale_(scale),
      sample_vector_(std::make_shared<std::vector<uint64_t>>(intervals, 0)),
      clock_(std::move(clock)) {}

StatNode& MovingIntervalRateStat::operator+=(uint64_t value) {
  add(value);
  return *this;
}

StatNode MovingIntervalRateStat::operator++(int) {
  add(1);
  return StatNode(*this);
}

uint64_t MovingIntervalRateStat::value() {
  return calculateRateForInterval(static_cast<uint64_t>(intervals_in_window_) * interval_size_ms_);
}

uint64_t MovingIntervalRateStat::value(duration stat_interval) {
  return calculateRateForInterval(static_cast<uint64_t>(ClockUtils::durationToMs(stat_interval)));
}

std::string MovingIntervalRateStat::toString() { return std::to_string(value()); }

uint64_t MovingIntervalRateStat::nowMs() { return ClockUtils::timePointToMs(clock_->now()); }

uint32_t MovingIntervalRateStat::getIntervalForTimeMs(uint64_t time_ms) {
  return static_cast<uint32_t>(((time_ms - calculation_start_ms_) / interval_size_ms_) % intervals_in_window_);
}

uint32_t MovingIntervalRateStat::getNextInterval(uint32_t interval) { return (interval + 1) % intervals_in_window_; }

void MovingIntervalRateStat::updateWindowTimes() {
  current_window_end_ms_ = calculation_start_ms_ + accumulated_intervals_ * interval_size_ms_;
  current_window_start_ms_ =
      calculation_start_ms_ +
      interval_size_ms_ * (accumulated_intervals_ - std::min<uint64_t>(accumulated_intervals_, intervals_in_window_));
}

void MovingIntervalRateStat::add(uint64_t value) {
  std::vector<uint64_t>& ring = *sample_vector_;
  const uint64_t now_ms = nowMs();
  if (!initialized_) {
    calculation_start_ms_ = now_ms;
    initialized_ = true;
    accumulated_intervals_ = 1;
    current_window_start_ms_ = now_ms;
    current_window_end_ms_ = now_ms + interval_size_ms_;
  }
  // Whole intervals between the end of the newest interval and now; 0 or
  // less while now is inside it.
  const int64_t intervals_to_pass =
      (static_cast<int64_t>(now_ms) - static_cast<int64_t>(current_window_end_ms_)) / interval_size_ms_;
  if (intervals_to_pass > 0 && intervals_to_pass >= intervals_in_window_) {
    // The gap covers the whole window: start over in now's interval, which
    // is the (intervals_to_pass + 1)-th after the old newest one.
    std::fill(ring.begin(), ring.end(), 0);
    current_interval_ = getIntervalForTimeMs(now_ms);
    accumulated_intervals_ += static_cast<uint64_t>(intervals_to_pass) + 1;
    ring[current_interval_] += value;
    updateWindowTimes();
    return;
  }
  for (int64_t i = 0; i < intervals_to_pass; ++i) {
    current_interval_ = getNextInterval(static_cast<uint32_t>(current_interval_));
    ring[current_interval_] = 0;
    ++accumulated_intervals_;
  }
  const uint32_t corresponding_interval = getIntervalForTimeMs(now_ms);
  if (corresponding_interval != current_interval_) {
    ring[corresponding_interval] = 0;
    ++accumulated_intervals_;
    updateWindowTimes();
    current_interval_ = corresponding_interval;
  }
  ring[current_interval_] += value;
}

uint64_t MovingIntervalRateStat::calculateRateForInterval(uint64_t interval_to_calculate_ms) {
  if (!initialized_) return 0;
  const std::vector<uint64_t>& ring = *sample_vector_;
  const uint64_t now_ms = nowMs();
  // The span starts no earlier than the window (nor than time zero).
  const uint64_t requested_start = now_ms > interval_to_calculate_ms ? now_ms - interval_to_calculate_ms : 0;
  const uint64_t start_of_requested_interval = std::max(requested_start, current_window_start_ms_);
  if (now_ms <= start_of_requested_interval) return 0;

  // The window holds `filled` intervals, the newest last; a span that starts
  // after the newest one has no data. Only the intervals from the one that
  // holds the span's start up to the newest are summed: before the window
  // has filled, the ring's other slots are not part of it.
  const uint64_t filled = std::min<uint64_t>(accumulated_intervals_, intervals_in_window_);
  const uint64_t intervals_to_pass = (start_of_requested_interval - current_window_start_ms_) / interval_size_ms_;
  if (intervals_to_pass >= filled) return 0;
  const uint64_t older_intervals = filled - 1 - intervals_to_pass;
  uint64_t total_sum = 0;
  for (uint64_t i = older_intervals; i > 0; --i) {
    total_sum += ring[(current_interval_ + intervals_in_window_ - i) % intervals_in_window_];
  }

  // The newest interval counts by the share of it that has elapsed.
  const double last_value_part_in_interval =
      static_cast<double>(interval_size_ms_ + static_cast<int64_t>(now_ms - current_window_end_ms_)) /
      interval_size_ms_;
  if (last_value_part_in_interval < 1) {
    total_sum = static_cast<uint64_t>(last_value_part_in_interval * ring[current_interval_] + total_sum);
  } else {
    total_sum += ring[current_interval_];
  }
  const double rate = total_sum / static_cast<double>(now_ms - start_of_requested_interval) * 1000.0 * scale_;
  return static_cast<uint64_t>(rate);
}

// --- MovingAverageStat ----------------------------------------------------

MovingAverageStat::MovingAverageStat(uint32_t window_size)
    : sample_vector_(std::make_shared<std::vector<uint64_t>>(window_size, 0)), window_size_(window_size) {}

StatNode& MovingAverageStat::operator+=(uint64_t value) {
  add(value);
  return *this;
}

StatNode MovingAverageStat::operator++(int) {
  add(1);
  return StatNode(*this);
}

uint64_t MovingAverageStat::value() { return static_cast<uint64_t>(std::llround(std::max(0.0, current_average_))); }

uint64_t MovingAverageStat::value(uint32_t sample_number) { return static_cast<uint64_t>(getAverage(sample_number)); }

std::string MovingAverageStat::toString() { return std::to_string(value()); }

void MovingAverageStat::add(uint64_t value) {
  std::vector<uint64_t>& ring = *sample_vector_;
  const uint64_t position = next_sample_position_ % window_size_;
  if (next_sample_position_ < window_size_) {
    current_average_ = (value + next_sample_position_ * current_average_) / (next_sample_position_ + 1);
  } else {
    const uint64_t old_value = ring[position];
    if (old_value < value) {
      current_average_ += static_cast<double>(value - old_value) / window_size_;
    } else {
      current_average_ -= static_cast<double>(old_value - value) / window_size_;
    }
  }
  ring[position] = value;
  ++next_sample_position_;
}

double MovingAverageStat::getAverage(uint32_t sample_number) {
  const uint64_t samples = std::min<uint64_t>({sample_number, window_size_, next_sample_position_});
  if (samples == 0) return 0.0;
  const std::vector<uint64_t>& ring = *sample_vector_;
  uint64_t calculated_sum = 0;
  const uint64_t current_sample_position = next_sample_position_ - 1;
  for (uint64_t i = 0; i < samples; ++i) {
    calculated_sum += ring[(current_sample_position - i) % window_size_];
  }
  return static_cast<double>(calculated_sum) / samples;
}

}  // namespace ferux
