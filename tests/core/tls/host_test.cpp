/*
 * Checks, row by row, how host_of cuts the host out of a URL and how pin_host brings a host to one
 * spelling.
 */
#include <gtest/gtest.h>

#include "tls/tls.hpp"

namespace dlx {
namespace {

TEST(HostOf, Table) {
  struct Case {
    const char* url;
    const char* host;
  };
  const Case cases[] = {
      {"https://Desk.Example.COM:8443/path", "desk.example.com"},
      {"wss://sip.example.com/ws", "sip.example.com"},
      {"https://10.0.0.5:443", "10.0.0.5"},
      {"https://[::1]:8443/x", "::1"},
      {"https://[[FE80::1]]/", "FE80::1"},  // inside brackets: unchanged
      {"desk.example.com:80/x", "desk.example.com"},
      {"https://", ""},
      {"", ""},
      {"a://b://c", "b"},
      {"https://host/with:colon", "host"},
  };
  for (const auto& c : cases) EXPECT_EQ(host_of(c.url), c.host) << c.url;
}

TEST(PinHost, Forms) {
  EXPECT_EQ(pin_host("LocalHost"), "localhost");
  EXPECT_EQ(pin_host("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(pin_host("[0:0:0:0:0:0:0:1]"), "::1");
  EXPECT_EQ(pin_host("FE80::0001"), "fe80::1");
}

}  // namespace
}  // namespace dlx
