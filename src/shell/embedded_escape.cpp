#include "shell/embedded_escape.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

namespace dlx {

namespace {

// Follows the focus from frame to frame of the page's own origin. When it
// ends on an EMBED or OBJECT (the engine's viewer), the outermost frame
// element hears an Escape keydown that bubbles to the dialog around it, and
// the answer is true; anywhere else nothing is done and the answer is false.
// It runs in a world of its own, so the page's scripts cannot change it.
constexpr const char* where_is_the_focus = R"JS((() => {
  const outer = document.activeElement;
  let at = outer;
  while (at && at.tagName === 'IFRAME') {
    let inner = null;
    try { inner = at.contentDocument; } catch { return false; }
    if (!inner) return false;
    at = inner.activeElement;
  }
  if (!at || at === outer || !['EMBED', 'OBJECT'].includes(at.tagName)) return false;
  outer.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
  return true;
})())JS";

// A page that does not answer (busy, or gone) must not keep the keyboard.
constexpr int give_up_after_ms = 1500;

bool is_plain_escape(const QKeyEvent* key) {
  const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
  return key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
}

}  // namespace

EmbeddedEscape::EmbeddedEscape(QWebEngineView* view) : QObject(view), view_(view) {
  give_up_ = new QTimer(this);
  give_up_->setSingleShot(true);
  QObject::connect(give_up_, &QTimer::timeout, this, [this] { answered(asked_, false); });
  qApp->installEventFilter(this);
}

EmbeddedEscape::~EmbeddedEscape() {
  if (qApp) qApp->removeEventFilter(this);
}

bool EmbeddedEscape::belongs_to_view(QObject* watched) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  return view_ && widget && (widget == view_ || view_->isAncestorOf(widget));
}

bool EmbeddedEscape::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (replaying_ || (type != QEvent::KeyPress && type != QEvent::KeyRelease) || !belongs_to_view(watched))
    return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (!waiting_ && drops_release(key)) return true;
  if (!waiting_ && !(type == QEvent::KeyPress && is_plain_escape(key))) return false;
  held_.push_back({watched, std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent*>(key->clone()))});
  if (!waiting_) ask_page();
  return true;
}

void EmbeddedEscape::ask_page() {
  waiting_ = true;
  const unsigned asked = ++asked_;
  give_up_->start(give_up_after_ms);
  if (!view_ || !view_->page()) {
    answered(asked, false);
    return;
  }
  QPointer<EmbeddedEscape> self(this);
  view_->page()->runJavaScript(QString::fromUtf8(where_is_the_focus), QWebEngineScript::ApplicationWorld,
                               [self, asked](const QVariant& result) {
                                 if (self) self->answered(asked, result.toBool());
                               });
}

void EmbeddedEscape::answered(unsigned asked, bool taken_by_page) {
  if (!waiting_ || asked != asked_) return;
  waiting_ = false;
  give_up_->stop();
  if (held_.empty()) return;
  // An Escape given to the page: neither it nor its release reaches the engine.
  if (taken_by_page)
    drop_next_escape_release_ = true;
  else
    hand_on(held_.front());
  held_.pop_front();
  release_held();
}

// Whether `key` is the release of an Escape the page was given.
bool EmbeddedEscape::drops_release(const QKeyEvent* key) {
  if (!drop_next_escape_release_ || key->type() != QEvent::KeyRelease || key->key() != Qt::Key_Escape) return false;
  drop_next_escape_release_ = false;
  return true;
}

// Hands the held keys on in the order they were typed. A further Escape
// among them is asked about in its turn, with the keys behind it held still.
void EmbeddedEscape::release_held() {
  while (!held_.empty()) {
    const QKeyEvent* next = held_.front().event.get();
    if (next->type() == QEvent::KeyPress && is_plain_escape(next)) {
      ask_page();
      return;
    }
    if (!drops_release(next)) hand_on(held_.front());
    held_.pop_front();
  }
}

void EmbeddedEscape::hand_on(const HeldKey& key) {
  QObject* target = key.target ? key.target.data() : (view_ ? view_->focusProxy() : nullptr);
  if (!target) return;
  replaying_ = true;
  QCoreApplication::sendEvent(target, key.event.get());
  replaying_ = false;
}

}  // namespace dlx
