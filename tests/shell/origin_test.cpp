// Which origins count as the program's own, for permissions and the bridge.
#include <gtest/gtest.h>

#include "shell/origin.hpp"

namespace dlx {
namespace {

TEST(Origin, OnlyTheExactAssetOrigin) {
  const std::vector<std::tuple<const char*, bool, bool>> cases = {
      // url, own in a release build, own in a development build
      {"dormelux://localhost", true, true},
      {"dormelux://localhost/", true, true},
      {"dormelux://localhost/index.html", true, true},
      {"DORMELUX://LOCALHOST/", true, true},
      {"dormelux://localhost.evil.example/", false, false},
      {"dormelux://localhostx/", false, false},
      {"dormelux://localhost:8080/", false, false},
      {"dormelux://user@localhost/", false, false},
      {"dormelux://evil.example/", false, false},
      {"http://dormelux.localhost/", false, false},
      {"https://localhost/", false, false},
      {"http://localhost:1420", false, true},
      {"http://localhost:1420/app", false, true},
      {"http://localhost:14200/", false, false},
      {"http://localhost:1420.evil.example/", false, false},
      {"http://localhost/", false, false},
      {"https://localhost:1420/", false, false},
      {"", false, false},
  };
  for (const auto& [url, release, development] : cases) {
    EXPECT_EQ(is_own_origin(QUrl(QString::fromUtf8(url)), false), release) << url;
    EXPECT_EQ(is_own_origin(QUrl(QString::fromUtf8(url)), true), development) << url;
  }
}

}  // namespace
}  // namespace dlx
