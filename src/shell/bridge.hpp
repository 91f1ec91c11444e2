// The command bridge: one object on the page's QWebChannel. A call carries
// the per-run key, a call id, what it is for ("cmd" for a core command,
// "shell" for the shell's own operations), the name and the JSON arguments;
// its one answer comes back later on the `reply` signal, on the GUI thread.
// Events travel on `event` as a name and the payload's JSON text, which the
// page parses: payload text is never spliced into script source.
//
// Only the main frame has the channel's transport; a call is still refused
// unless it carries this run's key and the page is the program's own origin.
#pragma once
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "lib/context.hpp"
#include "shell/memory_trim.hpp"

#include <QWebEnginePage>

namespace dlx {

// Hands work from any thread to the GUI thread while its target lives.
// Worker threads outlive the window (detached tasks run to the end of the
// process), so posting checks the target under the gate's lock and the
// target closes the gate before it dies.
class GuiGate {
 public:
  explicit GuiGate(QObject* target) : target_(target) {}
  template <typename F>
  bool post(F&& fn) {
    std::lock_guard lock(mutex_);
    if (!target_) return false;
    QMetaObject::invokeMethod(target_, std::forward<F>(fn), Qt::QueuedConnection);
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* target_;
};

using GuiGatePtr = std::shared_ptr<GuiGate>;

class Bridge : public QObject {
  Q_OBJECT
 public:
  using CommandHandler = std::function<void(CommandCall)>;
  using ShellHandler = std::function<Answer(const QString& op, const QString& args_json)>;

  Bridge(QString key, bool development_build, QObject* parent = nullptr);
  ~Bridge() override;

  // The way onto the GUI thread for everything the core calls from its workers.
  GuiGatePtr gate() const { return gate_; }

  void set_page(QWebEnginePage* page) { page_ = page; }
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_shell_handler(ShellHandler handler) { shell_handler_ = std::move(handler); }
  void set_app_handle(AppHandle handle) { app_handle_ = std::move(handle); }

  // From any thread: queued onto the GUI thread, in call order.
  void post_event(std::string name, std::string payload_json);

  // A byte result too large for the channel waits here for one read through
  // the asset scheme; the token names it.
  std::optional<QByteArray> take_slot(const QString& token);

  Q_INVOKABLE void invoke(const QString& key, double id, const QString& kind, const QString& name,
                          const QString& args_json);

  // Byte results up to this size travel base64-encoded on the channel.
  static constexpr qsizetype inline_bytes_limit = 64 * 1024;

 Q_SIGNALS:
  void reply(double id, bool ok, const QString& type, const QString& payload);
  void event(const QString& name, const QString& payload);

 private:
  void answer(double id, Answer answer);
  bool caller_allowed(const QString& key) const;

  QString key_;
  bool development_build_;
  GuiGatePtr gate_;
  QPointer<QWebEnginePage> page_;
  CommandHandler command_handler_;
  ShellHandler shell_handler_;
  AppHandle app_handle_;
  QMutex slots_mutex_;
  QHash<QString, QByteArray> slots_;
  MemoryTrim trim_{this};
};

// A JSON answer's text as it goes on the channel: the same value, with every
// character beyond U+00FF written as a JSON escape. The page's engine keeps a
// text whose characters all lie below U+0100 at one byte each; one character
// beyond, anywhere in a large answer, doubles the whole channel message and
// slows both of the page's parses of it. Bytes that are not well-formed UTF-8
// are left as they are.
QString channel_json_text(std::string_view json);

// A query answer as it goes on the channel, when it has rows: the pair
// [answer, keys], where the answer is the same object with each of its
// `rows` written as the list of its values, and `keys` the rows' member
// names, which every row has in the same order. Nothing when the text is no
// such object (no `rows` member, a row with other members or with a nested
// value), and then the text goes as it is. Every row's names come to more
// than half of a long list's text, and the channel's cost and both of the
// page's parses grow with the length of the text.
std::optional<std::string> rows_by_position(std::string_view json);

// The script served at /__dormelux/bridge.js: Qt's qwebchannel.js and the
// page-side `window.__dormelux` with this run's key.
QByteArray bridge_script(const QString& key);

}  // namespace dlx
