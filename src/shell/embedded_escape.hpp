// Escape for a document shown by the engine's own PDF viewer. Once the user
// clicks into the PDF, its keys go to the viewer's own page, which no
// document of ours can hear, so the dialog around it could never be closed
// from the keyboard. Every Escape typed into the web view is therefore held
// back for a moment while the page is asked where its focus is: when it is
// inside an embedded document, the key is given to the page's element that
// holds that document (so the dialog closes by its own Escape rule) and the
// engine never sees it; anywhere else the key goes on to the engine as it
// was typed. Keys typed while an Escape is held wait behind it, so nothing
// is reordered and one Escape never acts twice.
#pragma once
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

class QKeyEvent;
class QTimer;
class QWebEngineView;

namespace dlx {

class EmbeddedEscape final : public QObject {
 public:
  // Watches the key events that reach `view`; installed on the application
  // so that it sees them before the view's focus widget does.
  explicit EmbeddedEscape(QWebEngineView* view);
  ~EmbeddedEscape() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct HeldKey {
    QPointer<QObject> target;
    std::unique_ptr<QKeyEvent> event;
  };

  bool belongs_to_view(QObject* watched) const;
  void ask_page();
  void answered(unsigned asked, bool taken_by_page);
  void release_held();
  void hand_on(const HeldKey& key);
  bool drops_release(const QKeyEvent* key);

  QPointer<QWebEngineView> view_;
  QTimer* give_up_ = nullptr;
  std::deque<HeldKey> held_;
  unsigned asked_ = 0;     // numbers each question, so a late answer is ignored
  bool waiting_ = false;   // an Escape is held until the page answers
  bool replaying_ = false; // keys handed on are not held again
  bool drop_next_escape_release_ = false;
};

}  // namespace dlx
