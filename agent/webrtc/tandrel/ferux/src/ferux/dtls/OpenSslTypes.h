// Forward declarations of the OpenSSL types that the DTLS engine's headers
// name. The add-on's script classes include those headers while node's own
// OpenSSL headers sit on their include path; declaring only the incomplete
// types (the same typedefs OpenSSL 3 makes) keeps either set of headers out.
#ifndef FERUX_DTLS_OPENSSLTYPES_H_
#define FERUX_DTLS_OPENSSLTYPES_H_

typedef struct x509_st X509;
typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;
typedef struct bio_method_st BIO_METHOD;
typedef struct srtp_protection_profile_st SRTP_PROTECTION_PROFILE;

#endif  // FERUX_DTLS_OPENSSLTYPES_H_
