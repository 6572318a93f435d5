// TestCa: a throw-away certificate authority and a server certificate it
// signed for 127.0.0.1 and localhost (EC P-256, valid for a day), made with
// OpenSSL at test time. Owns its OpenSSL objects; not shared across threads
// while being built.
#pragma once

#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace korvane::testing {

class TestCa {
 public:
  TestCa();  // aborts the process if OpenSSL fails
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate as PEM text.
  const std::string& ca_pem() const { return ca_pem_; }
  // The server certificate as PEM text.
  const std::string& server_pem() const { return server_pem_; }
  // The server's certificate and key (owned by this object).
  X509* server_cert() const { return server_cert_; }
  EVP_PKEY* server_key() const { return server_key_; }

 private:
  EVP_PKEY* ca_key_ = nullptr;
  X509* ca_cert_ = nullptr;
  EVP_PKEY* server_key_ = nullptr;
  X509* server_cert_ = nullptr;
  std::string ca_pem_;
  std::string server_pem_;
};

}  // namespace korvane::testing
