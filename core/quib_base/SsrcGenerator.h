// The process-wide SSRC generator: hands every sender an SSRC that no other
// live sender of the process uses. Thread-safe: every operation holds crit_.
#ifndef QUIB_BASE_SSRCGENERATOR_H_
#define QUIB_BASE_SSRCGENERATOR_H_

#include <cstdint>
#include <set>

#include "rtc_base/critical_section.h"
#include "rtc_base/random.h"

namespace quib_base {

class SsrcGenerator {
 public:
  // The one generator, made on first use and destroyed at process exit.
  static SsrcGenerator* GetSsrcGenerator();

  // A random SSRC in 1..0xFFFFFFFE that is not in use; it is in use from now.
  uint32_t CreateSsrc();
  // Marks `ssrc` as in use (nothing if it already is).
  void RegisterSsrc(uint32_t ssrc);
  // Gives `ssrc` back (nothing if it is not in use).
  void ReturnSsrc(uint32_t ssrc);

  SsrcGenerator();
  SsrcGenerator(const SsrcGenerator&) = delete;
  SsrcGenerator& operator=(const SsrcGenerator&) = delete;

 private:
  rtc::CriticalSection crit_;
  webrtc::Random random_;     // guarded by crit_
  std::set<uint32_t> ssrcs_;  // in use; guarded by crit_
};

}  // namespace quib_base

#endif  // QUIB_BASE_SSRCGENERATOR_H_
