// "dtls_wrapper": a filter BIO between OpenSSL's DTLS code and a memory BIO.
//
// Data passes straight through. It keeps the DTLS receive-timer flag that
// OpenSSL sets and queries, and it marks datagram boundaries in the output
// buffer: OpenSSL flushes its write BIO at the end of each datagram it packs
// (up to the MTU), and asks for the pending length of the datagram it is
// filling. A memory BIO would merge a whole flight into one blob.
#ifndef FERUX_DTLS_BF_DWRAP_H_
#define FERUX_DTLS_BF_DWRAP_H_

#include <cstddef>

#include "dtls/OpenSslTypes.h"

namespace dtls {

// A new "dtls_wrapper" method object; the caller frees it with
// BIO_f_wrap_destroy after every BIO made from it is freed.
BIO_METHOD* BIO_f_dwrap();
void BIO_f_wrap_destroy(BIO_METHOD* method);

// Ends of the complete datagrams in the wrapped memory buffer, in order
// (offsets from its start). The bytes after the last end, if any, form one
// more datagram. Returns the count written into `ends` (at most `max`).
std::size_t BIO_dwrap_datagram_ends(BIO* bio, std::size_t* ends, std::size_t max);

}  // namespace dtls

#endif  // FERUX_DTLS_BF_DWRAP_H_
