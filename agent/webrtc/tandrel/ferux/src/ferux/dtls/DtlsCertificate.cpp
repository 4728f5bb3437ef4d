// The process's self-signed certificate: RSA-2048 signed with SHA-256 (OpenSSL
// 3 refuses the smaller keys at its default security level).
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "dtls/DtlsSocketContext.h"

namespace dtls {

namespace {

log4cxx::LoggerPtr sslLogger = detail::makeClassLogger("dtls.SSL");

constexpr long kSecondsPerDay = 86400;

}  // namespace

// Issuer and subject are the same name and the key signs its own certificate, so no outside
// authority is involved. The return value is the signature length in bytes, 256 for a 2048-bit
// key.
int createCert(const std::string& pAor, int expireDays, int keyLen, X509*& outCert, EVP_PKEY*& outKey) {
  const std::string subject = "sip:" + pAor;

  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(keyLen));
  FERUX_CHECK(key != nullptr, "RSA key generation failed");

  X509* cert = X509_new();
  FERUX_CHECK(cert != nullptr, "no certificate object");
  // The version field counts from zero, so 2 means X.509 v3, which the extension added below
  // requires.
  FERUX_CHECK(X509_set_version(cert, 2) == 1, "certificate version refused");

  // A serial only needs to differ between certificates of one issuer.
  unsigned int seed = static_cast<unsigned int>(std::hash<std::thread::id>()(std::this_thread::get_id()));
  FERUX_CHECK(ASN1_INTEGER_set(X509_get_serialNumber(cert), rand_r(&seed)) == 1, "serial refused");

  X509_NAME* name = X509_NAME_new();
  FERUX_CHECK(name != nullptr, "no name object");
  FERUX_CHECK(
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subject.c_str()),
                                 static_cast<int>(subject.size()), -1, 0) == 1,
      "name entry refused");
  // Both setters copy the name, so one object serves twice and is freed here.
  FERUX_CHECK(X509_set_issuer_name(cert, name) == 1, "issuer refused");
  FERUX_CHECK(X509_set_subject_name(cert, name) == 1, "subject refused");
  X509_NAME_free(name);

  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  // Widening before the multiplication keeps long lifetimes out of int arithmetic, where 24856
  // days times 86400 would already overflow.
  X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(expireDays) * kSecondsPerDay);
  FERUX_CHECK(X509_set_pubkey(cert, key) == 1, "public key refused");

  // Basic constraints refer to no other certificate, so a null context is enough.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "CA:FALSE");
  FERUX_CHECK(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension refused");
  X509_EXTENSION_free(ext);

  // Signing comes last because the signature covers every field set above.
  int result = X509_sign(cert, key, EVP_sha256());
  FERUX_CHECK(result > 0, "certificate signature failed");
  ELOG_DEBUG2(sslLogger, "Created certificate for %s, RSA %d bits", subject.c_str(), keyLen);

  // The caller receives ownership of both objects.
  outCert = cert;
  outKey = key;
  return result;
}

}  // namespace dtls
