// Test helper: our own desk server (tests/deskserver/server.js) on a loopback
// port the system chooses, and the certificates the tests make for it. The
// server process lives exactly as long as the DeskServer object.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace dlx::test {

// Certificates made once per test process with the openssl tool, in a private
// temporary folder removed at exit: a CA, a leaf it signed for localhost,
// 127.0.0.1 and ::1, and two self-signed leaves for the same names.
struct TestCerts {
  std::filesystem::path dir;
  std::filesystem::path ca_cert, ca_key;
  std::filesystem::path leaf_cert, leaf_key;    // signed by the CA
  std::filesystem::path self_cert, self_key;    // self-signed
  std::filesystem::path other_cert, other_key;  // another self-signed one
  std::string leaf_fingerprint, self_fingerprint, other_fingerprint;  // lower-case hex SHA-256 of the DER
};
const TestCerts& test_certs();

// Makes the test CA the process's "system roots" (SSL_CERT_FILE, SSL_CERT_DIR).
// Call before the first TLS configuration is built.
void trust_test_ca();

std::string fingerprint_of_pem(const std::filesystem::path& pem);

class DeskServer {
 public:
  struct Options {
    bool demo = false;
    // HTTPS with this certificate (plain HTTP is always served on the same port).
    std::filesystem::path cert, key;
    std::string host = "127.0.0.1";  // a loopback address to listen on
  };

  // Starts the server; a failure to start fails the calling test (ADD_FAILURE)
  // and leaves port() 0.
  explicit DeskServer(Options options);
  DeskServer() : DeskServer(Options{}) {}
  ~DeskServer();
  DeskServer(const DeskServer&) = delete;
  DeskServer& operator=(const DeskServer&) = delete;

  int port() const { return port_; }
  // "{scheme}://{host}:{port}" (scheme https when a certificate was given);
  // the host defaults to the address listened on.
  std::string base(std::string_view host = {}) const;
  std::string http_base(std::string_view host = {}) const;

  // POST /_control/{what} with a JSON body over plain HTTP; the answer's JSON.
  nlohmann::json control(std::string_view what, const nlohmann::json& body = nlohmann::json::object()) const;
  // The requests the server saw, oldest first (GET /_control/log).
  nlohmann::json requests() const;
  // A signed-in token for the standard test user.
  std::string login(std::string_view user = "desk@example.test", std::string_view password = "secret") const;

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int port_ = 0;
  bool tls_ = false;
  std::string host_;
};

}  // namespace dlx::test
