/*
 * Turns two Base64 master keys into a sending and a receiving libsrtp2 session, then protects or
 * unprotects packets in place with them. The constructor prepares the library once, under a lock
 * shared by all channels. Until setRtpParams has succeeded, the four packet methods just return
 * -1. The protect methods use the sending session and the unprotect methods the receiving one; bad
 * lengths and library errors go through logFailure, which supplies their -1.
 */
#include "SrtpChannel.h"

#include <glib.h>
#include <openssl/crypto.h>
#include <srtp2/srtp.h>

#include <cstring>

#include "MediaDefinitions.h"
#include "SrtpOpenSslCrypto.h"

namespace ferux {

DEFINE_LOGGER(SrtpChannel, "SrtpChannel");

bool SrtpChannel::initialized = false;
std::mutex SrtpChannel::sessionMutex_;

namespace {

constexpr int kMasterKeyAndSaltLength = 30;  // 16-byte key, 14-byte salt
// After packet index 5000 has arrived, index 4000 can still be accepted, while 3900 is too old and
// is refused.
constexpr int kReplayWindowSize = 1024;
constexpr int kRtpFixedHeaderLength = 12;

}  // namespace

SrtpChannel::SrtpChannel() {
  // A channel made on another thread at the same moment waits here until install() has run, before
  // it can create a session.
  std::lock_guard<std::mutex> lock(sessionMutex_);
  if (!initialized) {
    srtp_err_status_t status = srtp_init();
    ELOG_DEBUG("Initialized SRTP library %d", static_cast<int>(status));
    // Before the first session: sessions keep the crypto they were made with.
    // Also when another part of the process initialised libsrtp2 first, which
    // makes this second srtp_init fail.
    SrtpOpenSslCrypto::install();
    initialized = true;
  }
}

SrtpChannel::~SrtpChannel() {
  active_ = false;
  if (send_session_ != nullptr) srtp_dealloc(send_session_);
  if (receive_session_ != nullptr) srtp_dealloc(receive_session_);
  send_session_ = nullptr;
  receive_session_ = nullptr;
}

bool SrtpChannel::setRtpParams(const std::string& sendingKey, const std::string& receivingKey) {
  if (!configureSrtpSession(&send_session_, sendingKey, SENDING)) return false;
  if (!configureSrtpSession(&receive_session_, receivingKey, RECEIVING)) return false;
  // Set only once both sessions exist: if the receiving key is refused, the sending session stays
  // unused until the destructor frees it.
  active_ = true;
  return true;
}

bool SrtpChannel::configureSrtpSession(srtp_ctx_t_** session, const std::string& key, TransmissionType type) {
  srtp_policy_t policy;
  std::memset(&policy, 0, sizeof(policy));
  srtp_crypto_policy_set_rtp_default(&policy.rtp);
  srtp_crypto_policy_set_rtp_default(&policy.rtcp);
  // The wildcard types let one session serve any SSRC in its direction, so ssrc.value is not used.
  policy.ssrc.type = type == SENDING ? ssrc_any_outbound : ssrc_any_inbound;
  policy.ssrc.value = 0;
  policy.window_size = kReplayWindowSize;
  // Lets a packet with an already used sequence number be protected again, as a retransmission
  // needs; libsrtp2 would otherwise refuse it as a replay.
  policy.allow_repeat_tx = 1;
  policy.next = nullptr;

  gsize decoded_length = 0;
  guchar* decoded = g_base64_decode(key.c_str(), &decoded_length);
  if (decoded == nullptr || decoded_length != kMasterKeyAndSaltLength) {
    ELOG_ERROR("Failed to create SRTP session: the key decodes to %u bytes, expected %d",
               static_cast<unsigned>(decoded_length), kMasterKeyAndSaltLength);
    if (decoded != nullptr) OPENSSL_cleanse(decoded, decoded_length);
    g_free(decoded);
    return false;
  }
  policy.key = decoded;

  srtp_err_status_t status = srtp_create(session, &policy);
  // srtp_create has taken what it needs from the key, so the master key need not stay in memory,
  // whether the call succeeded or not.
  OPENSSL_cleanse(decoded, decoded_length);
  g_free(decoded);
  // With the pointer null, the destructor does not free a session that was never made.
  if (status != srtp_err_status_ok) {
    *session = nullptr;
    ELOG_ERROR("Failed to create SRTP session with status %d", static_cast<int>(status));
    return false;
  }
  return true;
}

int SrtpChannel::logFailure(const char* what, int status, const char* buffer) const {
  // An index behind the replay window is routine after reordering: no line.
  if (status != srtp_err_status_replay_old) {
    // The RTP header stays in clear, so the type can be read even from a packet that failed. The
    // mask drops the marker bit: 0xe0 gives 0x60, payload type 96. Callers pass null for RTCP and
    // for bad lengths.
    if (buffer != nullptr) {
      ELOG_DEBUG("Error SrtpChannel::%s %d, PT: %d", what, status,
                 static_cast<int>(static_cast<unsigned char>(buffer[1]) & 0x7f));
    } else {
      ELOG_DEBUG("Error SrtpChannel::%s %d", what, status);
    }
  }
  return -1;
}

int SrtpChannel::protectRtp(char* buffer, int* len) {
  if (!active_ || buffer == nullptr || len == nullptr) return -1;
  // libsrtp2 writes the tag behind the packet with no size check of its own.
  if (*len < kRtpFixedHeaderLength || *len > DataPacket::kMaxLength - kRtpTrailerLength) {
    return logFailure("protectRtp", srtp_err_status_bad_param, nullptr);
  }
  srtp_err_status_t status = srtp_protect(send_session_, buffer, len);
  return status == srtp_err_status_ok ? 0 : logFailure("protectRtp", status, buffer);
}

int SrtpChannel::unprotectRtp(char* buffer, int* len) {
  if (!active_ || buffer == nullptr || len == nullptr) return -1;
  if (*len < kRtpFixedHeaderLength) return logFailure("unprotectRtp", srtp_err_status_bad_param, nullptr);
  srtp_err_status_t status = srtp_unprotect(receive_session_, buffer, len);
  return status == srtp_err_status_ok ? 0 : logFailure("unprotectRtp", status, buffer);
}

int SrtpChannel::protectRtcp(char* buffer, int* len) {
  if (!active_ || buffer == nullptr || len == nullptr) return -1;
  // The longer SRTCP trailer lowers the limit: 1500 - 14 = 1486 octets.
  if (*len < 8 || *len > DataPacket::kMaxLength - kRtcpTrailerLength) {
    return logFailure("protectRtcp", srtp_err_status_bad_param, nullptr);
  }
  srtp_err_status_t status = srtp_protect_rtcp(send_session_, buffer, len);
  return status == srtp_err_status_ok ? 0 : logFailure("protectRtcp", status, nullptr);
}

int SrtpChannel::unprotectRtcp(char* buffer, int* len) {
  if (!active_ || buffer == nullptr || len == nullptr) return -1;
  if (*len < 8) return logFailure("unprotectRtcp", srtp_err_status_bad_param, nullptr);
  srtp_err_status_t status = srtp_unprotect_rtcp(receive_session_, buffer, len);
  return status == srtp_err_status_ok ? 0 : logFailure("unprotectRtcp", status, nullptr);
}

}  // namespace ferux
