// SRTP and SRTCP protection of one transport component (RFC 3711, keys from
// DTLS-SRTP, RFC 5764): a sending and a receiving libsrtp2 session with the
// AES-CM-128 / HMAC-SHA1-80 policy.
//
// Thread: a channel is used only on its transport's worker; it has no lock.
// The libsrtp2 headers stay out of this header (the add-on includes it).
#ifndef FERUX_SRTPCHANNEL_H_
#define FERUX_SRTPCHANNEL_H_

#include <mutex>
#include <string>

#include "logger.h"

struct srtp_ctx_t_;  // libsrtp2's session, `srtp_t` is a pointer to it

namespace ferux {

class SrtpChannel {
  DECLARE_LOGGER();

 public:
  enum TransmissionType { SENDING = 0, RECEIVING = 1 };

  // Octets that protection adds with this profile: the 80-bit tag, and for
  // SRTCP the 4-byte index in front of it.
  static constexpr int kRtpTrailerLength = 10;
  static constexpr int kRtcpTrailerLength = 14;

  // Initialises libsrtp2 once per process (the first channel does it) and
  // gives it OpenSSL's AES and HMAC-SHA1 (SrtpOpenSslCrypto).
  SrtpChannel();
  virtual ~SrtpChannel();

  SrtpChannel(const SrtpChannel&) = delete;
  SrtpChannel& operator=(const SrtpChannel&) = delete;

  // Each key is the Base64 text of the 16-byte master key followed by the
  // 14-byte master salt. Creates the sending, then the receiving session;
  // false as soon as one fails. Called once per channel.
  bool setRtpParams(const std::string& sendingKey, const std::string& receivingKey);

  // In place on `buffer`; `*len` is the packet length on entry and the new
  // length on return. 0 on success, -1 on failure or while inactive (the
  // buffer is then untouched). Protection never yields more than a packet
  // record (1500 bytes): a packet that would grow past it is refused, so the
  // caller needs room for the trailer only up to that size.
  int protectRtp(char* buffer, int* len);
  int unprotectRtp(char* buffer, int* len);
  int protectRtcp(char* buffer, int* len);
  int unprotectRtcp(char* buffer, int* len);

  bool isActive() const { return active_; }

 private:
  bool configureSrtpSession(srtp_ctx_t_** session, const std::string& key, TransmissionType type);
  int logFailure(const char* what, int status, const char* buffer) const;

  // state
  bool active_ = false;
  // owned libsrtp2 sessions, null until configured
  srtp_ctx_t_* send_session_ = nullptr;
  srtp_ctx_t_* receive_session_ = nullptr;

  static bool initialized;
  static std::mutex sessionMutex_;
};

}  // namespace ferux

#endif  // FERUX_SRTPCHANNEL_H_
