/*
 * Decides what main-frame navigations and right clicks may do. acceptNavigationRequest gets a
 * verdict from judge_main_frame_navigation, then lets the page load, passes the address to the
 * callback or drops it. install_edit_menu likewise asks edit_menu_actions which entries fit the
 * click and fills a popup with the view's own actions.
 */
#include "shell/program_page.hpp"

#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "shell/origin.hpp"

namespace dlx {

MainFrameNavigation judge_main_frame_navigation(const QUrl& url, bool development_build) {
  if (is_own_origin(url, development_build)) return MainFrameNavigation::follow;
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
    return MainFrameNavigation::hand_to_opener;
  return MainFrameNavigation::refuse;
}

std::vector<QWebEnginePage::WebAction> edit_menu_actions(bool editable, bool has_selection) {
  if (editable)
    return {QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste, QWebEnginePage::SelectAll};
  if (has_selection) return {QWebEnginePage::Copy, QWebEnginePage::SelectAll};
  return {};
}

ProgramPage::ProgramPage(QWebEngineProfile* profile, bool development_build, HandOver hand_over, QObject* parent)
    : QWebEnginePage(profile, parent), development_build_(development_build), hand_over_(std::move(hand_over)) {
  // A file or link dropped on the window would otherwise replace the page.
  settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

bool ProgramPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool is_main_frame) {
  // Frames inside the page (the document viewer's blob: frames) are the
  // page's own business; the content policy bounds them.
  if (!is_main_frame) return true;
  switch (judge_main_frame_navigation(url, development_build_)) {
    case MainFrameNavigation::follow:
      return true;
    case MainFrameNavigation::hand_to_opener:
      // With an empty callback the address goes nowhere, and the page still stays.
      if (hand_over_) hand_over_(url);
      return false;
    case MainFrameNavigation::refuse:
      return false;
  }
  return false;
}

void install_edit_menu(QWebEngineView* view) {
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint& at) {
    const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
    if (!request) return;
    const auto actions = edit_menu_actions(request->isContentEditable(), !request->selectedText().isEmpty());
    if (actions.empty()) return;
    // popup() returns at once, so the menu lives on the heap and deletes itself on closing; its
    // parent frees it if the view goes first.
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu only borrows these actions, so deleting it leaves them for the next click.
    for (const auto action : actions) menu->addAction(view->pageAction(action));
    menu->popup(view->mapToGlobal(at));
  });
}

}  // namespace dlx
