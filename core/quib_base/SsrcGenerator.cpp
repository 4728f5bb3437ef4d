#include "quib_base/SsrcGenerator.h"

#include "rtc_base/time_utils.h"

namespace quib_base {

SsrcGenerator* SsrcGenerator::GetSsrcGenerator() {
  static SsrcGenerator generator;
  return &generator;
}

SsrcGenerator::SsrcGenerator() : random_(rtc::TimeMicros()) {}

uint32_t SsrcGenerator::CreateSsrc() {
  rtc::CritScope lock(&crit_);
  // 0 and 0xFFFFFFFF are never drawn; retry while the value is taken (ends
  // as long as the range is not full, far beyond any number of senders).
  for (;;) {
    const uint32_t ssrc = random_.Rand(1, 0xFFFFFFFEu);
    if (ssrcs_.insert(ssrc).second) return ssrc;
  }
}

void SsrcGenerator::RegisterSsrc(uint32_t ssrc) {
  rtc::CritScope lock(&crit_);
  ssrcs_.insert(ssrc);
}

void SsrcGenerator::ReturnSsrc(uint32_t ssrc) {
  rtc::CritScope lock(&crit_);
  ssrcs_.erase(ssrc);
}

}  // namespace quib_base
