// A real SIP server for the relay's tests: kamailio with the configuration
// in tests/sip, on loopback ports picked here, with a certificate made here.
// Started and stopped by the test that owns the object.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "ws_peers.hpp"

namespace dlx::test {

// The HA1 of a user of the realm "dormelux.test".
std::string ha1_of(const std::string& user, const std::string& password);
std::string md5_hex(const std::string& text);

class Kamailio {
 public:
  // Picks free ports unless given (a restart reuses them).
  Kamailio(std::filesystem::path folder, TestCert cert, unsigned short ws_port = 0, unsigned short wss_port = 0,
           unsigned short udp_port = 0);
  ~Kamailio();
  Kamailio(const Kamailio&) = delete;
  Kamailio& operator=(const Kamailio&) = delete;

  bool ready() const { return ready_; }
  std::string log() const;
  unsigned short ws_port() const { return ws_port_; }
  unsigned short wss_port() const { return wss_port_; }
  unsigned short udp_port() const { return udp_port_; }
  // Runs a sipp scenario of tests/sip against the UDP port: its exit status.
  int sipp(const std::string& scenario, const std::string& service) const;
  // kamcmd ul.dump: the location table as text.
  std::string locations() const;

  static constexpr const char* password_1001 = "reception-desk";
  static constexpr const char* password_1002 = "night-porter";

 private:
  std::filesystem::path folder_;
  unsigned short ws_port_, wss_port_, udp_port_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace dlx::test
