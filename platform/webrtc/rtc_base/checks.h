// Engine checks for programming errors (never for outside input).
//
// RTC_CHECK(cond) << "detail": when `cond` is false, prints
// "Check failed: cond" with the source position and the detail to stderr and
// aborts the process. Kept in every build.
// RTC_DCHECK(cond): the same in debug builds; with NDEBUG the condition is
// compiled but not evaluated.
#ifndef PLATFORM_WEBRTC_RTC_BASE_CHECKS_H_
#define PLATFORM_WEBRTC_RTC_BASE_CHECKS_H_

#include <sstream>

namespace rtc {
namespace webrtc_checks_impl {

// Collects the detail of a failed check; its destructor reports and aborts.
class FatalMessage {
 public:
  FatalMessage(const char* file, int line, const char* condition);
  ~FatalMessage();  // reports and aborts
  FatalMessage(const FatalMessage&) = delete;
  FatalMessage& operator=(const FatalMessage&) = delete;

  std::ostream& stream() { return stream_; }

 private:
  const char* const file_;
  const int line_;
  const char* const condition_;
  std::ostringstream stream_;
};

class FatalMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace webrtc_checks_impl
}  // namespace rtc

#define RTC_CHECK(condition)                                     \
  (condition) ? (void)0                                          \
              : rtc::webrtc_checks_impl::FatalMessageVoidify() & \
                    rtc::webrtc_checks_impl::FatalMessage(__FILE__, __LINE__, #condition).stream()

#define RTC_CHECK_OP(a, b, op) RTC_CHECK((a)op(b))
#define RTC_CHECK_EQ(a, b) RTC_CHECK_OP(a, b, ==)
#define RTC_CHECK_NE(a, b) RTC_CHECK_OP(a, b, !=)
#define RTC_CHECK_LT(a, b) RTC_CHECK_OP(a, b, <)
#define RTC_CHECK_LE(a, b) RTC_CHECK_OP(a, b, <=)
#define RTC_CHECK_GT(a, b) RTC_CHECK_OP(a, b, >)
#define RTC_CHECK_GE(a, b) RTC_CHECK_OP(a, b, >=)

#if !defined(NDEBUG)
#define RTC_DCHECK_IS_ON 1
#define RTC_DCHECK(condition) RTC_CHECK(condition)
#else
#define RTC_DCHECK_IS_ON 0
// Compiles the condition and the streamed detail without evaluating them.
#define RTC_DCHECK(condition) \
  while (false) RTC_CHECK(condition)
#endif

#define RTC_DCHECK_EQ(a, b) RTC_DCHECK((a) == (b))
#define RTC_DCHECK_NE(a, b) RTC_DCHECK((a) != (b))
#define RTC_DCHECK_LT(a, b) RTC_DCHECK((a) < (b))
#define RTC_DCHECK_LE(a, b) RTC_DCHECK((a) <= (b))
#define RTC_DCHECK_GT(a, b) RTC_DCHECK((a) > (b))
#define RTC_DCHECK_GE(a, b) RTC_DCHECK((a) >= (b))

#define RTC_NOTREACHED() RTC_DCHECK(false) << "unreachable code"

#endif  // PLATFORM_WEBRTC_RTC_BASE_CHECKS_H_
