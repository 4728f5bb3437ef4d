/*
 * Implements the filter's callbacks and its method table. Reads and writes are relayed to the next
 * BIO, while the control callback notes in a per-BIO state how many bytes were pending at each
 * flush. Those counts are offsets into the memory buffer, so they are valid only while nothing has
 * been consumed from it, and a reset clears them.
 */
#include "dtls/bf_dwrap.h"

#include <openssl/bio.h>

#include <new>

namespace dtls {

namespace {

constexpr int kDwrapType = 1586;
// A flight is a handful of datagrams; more ends than this merge the last two.
constexpr std::size_t kMaxDatagramEnds = 32;

// The ends are strictly ascending, because a flush that added no bytes is not recorded.
struct DwrapState {
  int timerExpired = 0;
  std::size_t ends[kMaxDatagramEnds];
  std::size_t endCount = 0;

  std::size_t lastEnd() const { return endCount == 0 ? 0 : ends[endCount - 1]; }
};

DwrapState* stateOf(BIO* bio) { return static_cast<DwrapState*>(BIO_get_data(bio)); }

// A missing next BIO or a negative answer counts as nothing pending.
std::size_t pendingInNext(BIO* bio) {
  BIO* next = BIO_next(bio);
  if (next == nullptr) return 0;
  long pending = BIO_ctrl(next, BIO_CTRL_PENDING, 0, nullptr);
  return pending > 0 ? static_cast<std::size_t>(pending) : 0;
}

int dwrapCreate(BIO* bio) {
  // Called from OpenSSL's C code, which cannot handle an exception; returning 0 makes the BIO's
  // creation fail instead.
  auto* state = new (std::nothrow) DwrapState();
  if (state == nullptr) return 0;
  BIO_set_data(bio, state);
  BIO_set_init(bio, 1);
  return 1;
}

// Frees only the filter's own state, not the next BIO.
int dwrapDestroy(BIO* bio) {
  if (bio == nullptr) return 0;
  delete stateOf(bio);
  BIO_set_data(bio, nullptr);
  BIO_set_init(bio, 0);
  return 1;
}

int dwrapWrite(BIO* bio, const char* data, int len) {
  BIO* next = BIO_next(bio);
  if (data == nullptr || len <= 0 || next == nullptr) return 0;
  BIO_clear_retry_flags(bio);
  int written = BIO_write(next, data, len);
  // OpenSSL looks at the retry flags of this BIO, not the next one. Without the copy, a retry
  // would look like a hard error; the same holds for an empty buffer in dwrapRead.
  if (written <= 0) BIO_copy_next_retry(bio);
  return written;
}

int dwrapRead(BIO* bio, char* out, int len) {
  BIO* next = BIO_next(bio);
  if (out == nullptr || next == nullptr) return 0;
  BIO_clear_retry_flags(bio);
  int read = BIO_read(next, out, len);
  if (read <= 0) BIO_copy_next_retry(bio);
  return read;
}

long dwrapCtrl(BIO* bio, int cmd, long num, void* ptr) {
  DwrapState* state = stateOf(bio);
  switch (cmd) {
    case BIO_CTRL_DGRAM_SET_RECV_TIMEOUT:
      state->timerExpired = 1;
      return 1;
    case BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP:
      if (state->timerExpired) {
        // The flag is reported once: the query clears it.
        state->timerExpired = 0;
        return 1;
      }
      return 0;
    case BIO_CTRL_WPENDING: {
      // What the datagram being filled already holds.
      std::size_t pending = pendingInNext(bio);
      // With one finished datagram of 1400 bytes and 300 bytes of the next, 1700 are pending and
      // the answer is 300. The full 1700 would make the current datagram look larger than the MTU.
      return static_cast<long>(pending - state->lastEnd());
    }
    case BIO_CTRL_FLUSH: {
      // OpenSSL ends a datagram here.
      std::size_t pending = pendingInNext(bio);
      if (pending > state->lastEnd()) {
        // When the table is full the last end is overwritten, so that entry grows to cover the new
        // bytes too.
        if (state->endCount == kMaxDatagramEnds) --state->endCount;
        state->ends[state->endCount++] = pending;
      }
      break;
    }
    case BIO_CTRL_RESET:
      // The offsets describe the content that the forwarded reset is about to discard.
      state->endCount = 0;
      break;
    default:
      break;
  }
  BIO* next = BIO_next(bio);
  return next == nullptr ? 0 : BIO_ctrl(next, cmd, num, ptr);
}

long dwrapCallbackCtrl(BIO* bio, int cmd, BIO_info_cb* fp) {
  BIO* next = BIO_next(bio);
  return next == nullptr ? 0 : BIO_callback_ctrl(next, cmd, fp);
}

}  // namespace

BIO_METHOD* BIO_f_dwrap() {
  BIO_METHOD* method = BIO_meth_new(kDwrapType, "dtls_wrapper");
  if (method == nullptr) return nullptr;
  BIO_meth_set_write(method, dwrapWrite);
  BIO_meth_set_read(method, dwrapRead);
  BIO_meth_set_ctrl(method, dwrapCtrl);
  BIO_meth_set_callback_ctrl(method, dwrapCallbackCtrl);
  BIO_meth_set_create(method, dwrapCreate);
  BIO_meth_set_destroy(method, dwrapDestroy);
  return method;
}

void BIO_f_wrap_destroy(BIO_METHOD* method) { BIO_meth_free(method); }

std::size_t BIO_dwrap_datagram_ends(BIO* bio, std::size_t* ends, std::size_t max) {
  // The cast is unchecked, so the BIO must be one made from BIO_f_dwrap().
  DwrapState* state = stateOf(bio);
  std::size_t count = 0;
  for (; count < state->endCount && count < max; ++count) ends[count] = state->ends[count];
  return count;
}

}  // namespace dtls
