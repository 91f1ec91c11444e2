// The window's page stays the program's own: its main frame never leaves
// the program's origin (a dropped file or link, a stray link, a script that
// sets the location), so typed work is never thrown away and no other page
// ever receives the bridge's events. Web addresses go to the desktop's
// opener instead. The web view's own context menu is cut down to the edit
// actions, so that Reload, Back and Forward cannot discard typed work.
#pragma once
#include <QUrl>
#include <QWebEnginePage>
#include <functional>
#include <vector>

class QWebEngineView;

namespace dlx {

enum class MainFrameNavigation { follow, refuse, hand_to_opener };

// What becomes of a main-frame navigation to `url`: the program's own pages
// load, http(s) addresses go to the opener, everything else is refused.
MainFrameNavigation judge_main_frame_navigation(const QUrl& url, bool development_build);

// The context menu's entries for a click in an editable field or on a text
// selection; empty (no menu) anywhere else.
std::vector<QWebEnginePage::WebAction> edit_menu_actions(bool editable, bool has_selection);

class ProgramPage final : public QWebEnginePage {
 public:
  using HandOver = std::function<void(const QUrl&)>;
  ProgramPage(QWebEngineProfile* profile, bool development_build, HandOver hand_over, QObject* parent);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

 private:
  bool development_build_;
  HandOver hand_over_;
};

// Replaces the view's standard context menu with the edit actions only.
void install_edit_menu(QWebEngineView* view);

}  // namespace dlx
