// Which origins count as the program's own, for permissions and the bridge.
#include <gtest/gtest.h>

#include "shell/origin.hpp"
#include "shell/program_page.hpp"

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

// The main frame loads only the program's own pages; a web address goes to
// the opener, anything else (a dropped file, a custom scheme) is refused.
TEST(Origin, MainFrameNavigationStaysOnTheProgramsPage) {
  using enum MainFrameNavigation;
  const std::vector<std::tuple<const char*, MainFrameNavigation, MainFrameNavigation>> cases = {
      // url, in a release build, in a development build
      {"dormelux://localhost/", follow, follow},
      {"dormelux://localhost/index.html#x", follow, follow},
      {"dormelux://localhost.evil.example/", refuse, refuse},
      {"file:///etc/passwd", refuse, refuse},
      {"file:///home/someone/Desktop/guests.pdf", refuse, refuse},
      {"data:text/html,<h1>x</h1>", refuse, refuse},
      {"javascript:alert(1)", refuse, refuse},
      {"blob:dormelux://localhost/1234", refuse, refuse},
      {"about:blank", refuse, refuse},
      {"mailto:desk@example.com", refuse, refuse},
      {"ftp://example.com/", refuse, refuse},
      {"https://example.com/", hand_to_opener, hand_to_opener},
      {"HTTP://example.com/page", hand_to_opener, hand_to_opener},
      {"http://localhost:1420/", hand_to_opener, follow},
  };
  for (const auto& [url, release, development] : cases) {
    EXPECT_EQ(judge_main_frame_navigation(QUrl(QString::fromUtf8(url)), false), release) << url;
    EXPECT_EQ(judge_main_frame_navigation(QUrl(QString::fromUtf8(url)), true), development) << url;
  }
}

// The context menu offers edit actions only, and only where they apply.
TEST(Origin, ContextMenuHoldsOnlyEditActions) {
  using A = QWebEnginePage;
  const std::vector<std::tuple<bool, bool, std::vector<QWebEnginePage::WebAction>>> cases = {
      // editable, has a selection, entries
      {true, false, {A::Cut, A::Copy, A::Paste, A::SelectAll}},
      {true, true, {A::Cut, A::Copy, A::Paste, A::SelectAll}},
      {false, true, {A::Copy, A::SelectAll}},
      {false, false, {}},
  };
  for (const auto& [editable, selection, want] : cases)
    EXPECT_EQ(edit_menu_actions(editable, selection), want) << editable << selection;
}

}  // namespace
}  // namespace dlx
