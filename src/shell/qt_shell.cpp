// The Qt shell: one QMainWindow "main" holding the web view, the asset
// scheme, the bridge, the tray, the single-instance guard, notifications,
// permission requests and printing. It runs the hooks that start-up
// registered, in the order the program expects, on the GUI thread.
#include "shell/qt_shell.hpp"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineNotification>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>

#include <fcntl.h>
#include <unistd.h>

#include "commands/dispatcher.hpp"
#include "lib/startup.hpp"
#include "shell/bridge.hpp"
#include "shell/desktop_services.hpp"
#include "shell/embedded_escape.hpp"
#include "shell/origin.hpp"
#include "shell/program_page.hpp"
#include "shell/scene_graph.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/secret_store.hpp"
#include "util/codec.hpp"

namespace dlx {

namespace {

#ifdef DORMELUX_DEVELOPMENT
constexpr bool development_build = true;
#else
constexpr bool development_build = false;
#endif

class MainWindow : public QMainWindow {
 public:
  std::function<void(WindowEvent&)> on_event;

 protected:
  void closeEvent(QCloseEvent* event) override {
    WindowEvent e{WindowEventKind::close_requested};
    if (on_event) on_event(e);
    if (e.close_prevented)
      event->ignore();
    else
      event->accept();
  }
};

// Asks every page's requests for the microphone, the camera and
// notifications: granted for the program's own origin only; every other
// request is refused rather than left waiting.
void answer_permission(QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature) {
  const bool wanted = feature == QWebEnginePage::MediaAudioCapture || feature == QWebEnginePage::MediaVideoCapture ||
                      feature == QWebEnginePage::MediaAudioVideoCapture || feature == QWebEnginePage::Notifications;
  const bool grant = wanted && is_own_origin(origin, development_build);
  page->setFeaturePermission(origin, feature,
                             grant ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
}

QPalette dark_palette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(32, 32, 36));
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, QColor(24, 24, 28));
  p.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, QColor(40, 40, 44));
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::Highlight, QColor(194, 112, 61));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::ToolTipBase, QColor(40, 40, 44));
  p.setColor(QPalette::ToolTipText, Qt::white);
  return p;
}

class QtShell final : public Shell, public ShellApp {
 public:
  QtShell(int& argc, char** argv) : argc_(argc), argv_(argv) {}

  ~QtShell() override { tear_down(); }

  // ---- Shell: registrations --------------------------------------------
  void register_single_instance(std::function<void(ShellApp&, std::vector<std::string>, std::string)> cb) override {
    on_second_instance_ = std::move(cb);
  }
  void register_opener() override { opener_enabled_ = true; }
  void register_notifications() override { notifications_enabled_ = true; }
  void register_setup(std::function<Result<void>(ShellApp&)> hook) override { setup_ = std::move(hook); }
  void register_window_event(std::function<void(ShellApp&, std::string_view, WindowEvent&)> hook) override {
    window_event_ = std::move(hook);
  }
  void register_invoke(std::function<void(ShellApp&, CommandCall)> handler) override { invoke_ = std::move(handler); }

  Result<int> run(const AppContext& context) override;

  // ---- ShellApp --------------------------------------------------------
  const AppContext& context() const override { return context_; }
  bool has_window(std::string_view label) override { return window_ && label == main_window_label; }
  Result<void> unminimise(std::string_view label) override {
    if (!has_window(label)) return fail("no such window");
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    return {};
  }
  Result<void> show(std::string_view label) override {
    if (!has_window(label)) return fail("no such window");
    window_->show();
    return {};
  }
  Result<void> set_focus(std::string_view label) override {
    if (!has_window(label)) return fail("no such window");
    window_->raise();
    window_->activateWindow();
    return {};
  }
  Result<void> hide(std::string_view label) override {
    if (!has_window(label)) return fail("no such window");
    window_->hide();
    return {};
  }
  Result<void> minimise(std::string_view label) override {
    if (!has_window(label)) return fail("no such window");
    window_->showMinimized();
    return {};
  }
  bool tray_available() override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void exit(int code) override { QCoreApplication::exit(code); }
  Result<void> install_permission_handler(std::string_view label) override {
    if (!has_window(label)) return fail("no such window");
    QWebEnginePage* page = view_->page();
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                     [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                       answer_permission(page, origin, feature);
                     });
    return {};
  }
  Result<void> create_tray(TraySpec spec) override;

  void manage(AppStatePtr state) override { state_ = std::move(state); }
  AppStatePtr managed() override { return state_; }
  CredentialStore& credentials() override { return credentials_; }
  UserFolders& folders() override { return *folders_; }
  EventSink& events() override { return *events_; }
  std::shared_ptr<WindowRequests> window_requests() override { return window_requests_; }
  std::shared_ptr<Opener> opener() override { return opener_; }
  std::shared_ptr<UserFolders> shared_folders() override { return folders_; }

 private:
  bool hand_over_to_running_instance(const QString& socket_path);
  bool listen_for_second_starts(const QString& socket_path);
  Answer shell_operation(const QString& op, const QString& args_json);
  void present_notification(std::unique_ptr<QWebEngineNotification> notification);
  void print_page(PrintDone done);
  void quit_on_signals();
  void show_start_failure(const std::string& text);
  void tear_down();

  int& argc_;
  char** argv_;
  AppContext context_;
  std::function<void(ShellApp&, std::vector<std::string>, std::string)> on_second_instance_;
  std::function<Result<void>(ShellApp&)> setup_;
  std::function<void(ShellApp&, std::string_view, WindowEvent&)> window_event_;
  std::function<void(ShellApp&, CommandCall)> invoke_;
  bool opener_enabled_ = false;
  bool notifications_enabled_ = false;

  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
  QWebEngineProfile* profile_ = nullptr;
  MainWindow* window_ = nullptr;
  QWebEngineView* view_ = nullptr;
  Bridge* bridge_ = nullptr;
  QWebChannel* channel_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* tray_menu_ = nullptr;
  TraySpec tray_spec_;
  std::map<quint32, std::unique_ptr<QWebEngineNotification>> notifications_;
  QPrinter* printer_ = nullptr;

  SecretCredentialStore& credentials_ = *new SecretCredentialStore;  // never freed: AppState refers to it
  std::shared_ptr<XdgUserFolders> folders_ = std::make_shared<XdgUserFolders>();
  BridgeEventSink* events_ = nullptr;  // never freed: AppState refers to it
  std::shared_ptr<WindowRequests> window_requests_;
  std::shared_ptr<Opener> opener_;
  AppStatePtr state_;
};

bool QtShell::hand_over_to_running_instance(const QString& socket_path) {
  // The running instance may still be starting: give its listener a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    QLocalSocket socket;
    socket.connectToServer(socket_path);
    if (socket.waitForConnected(200)) {
      socket.write("show\n");
      socket.waitForBytesWritten(1000);
      socket.disconnectFromServer();
      if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
      return true;
    }
    QThread::msleep(100);
  }
  return false;
}

bool QtShell::listen_for_second_starts(const QString& socket_path) {
  server_ = new QLocalServer(app_.get());
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(socket_path);  // a socket left by a crashed run; we hold the lock
  if (!server_->listen(socket_path)) return false;
  QObject::connect(server_, &QLocalServer::newConnection, server_, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        const QByteArray line = socket->readAll();
        if (line.startsWith("show") && on_second_instance_) on_second_instance_(*this, {}, {});
        socket->disconnectFromServer();
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
  });
  return true;
}

Result<void> QtShell::create_tray(TraySpec spec) {
  tray_spec_ = std::move(spec);
  QImage image(tray_spec_.icon.rgba.data(), tray_spec_.icon.width, tray_spec_.icon.height, tray_spec_.icon.width * 4,
               QImage::Format_RGBA8888);
  const QIcon icon(QPixmap::fromImage(image.copy()));
  tray_menu_ = new QMenu(window_);
  for (const auto& item : tray_spec_.items) {
    QAction* action = tray_menu_->addAction(QString::fromStdString(item.text));
    const std::string id = item.id;
    QObject::connect(action, &QAction::triggered, tray_menu_, [this, id] {
      if (tray_spec_.on_menu) tray_spec_.on_menu(*this, id);
    });
  }
  tray_ = new QSystemTrayIcon(icon, app_.get());
  tray_->setToolTip(QString::fromStdString(tray_spec_.tooltip));
  // The context menu opens on a right click only; a left click is an event.
  tray_->setContextMenu(tray_menu_);
  QObject::connect(tray_, &QSystemTrayIcon::activated, tray_, [this](QSystemTrayIcon::ActivationReason reason) {
    TrayIconEvent e;
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        e = {TrayIconEvent::Kind::click, MouseButton::left, ButtonState::up};
        break;
      case QSystemTrayIcon::DoubleClick:
        e = {TrayIconEvent::Kind::double_click, MouseButton::left, ButtonState::up};
        break;
      case QSystemTrayIcon::MiddleClick:
        e = {TrayIconEvent::Kind::click, MouseButton::middle, ButtonState::up};
        break;
      case QSystemTrayIcon::Context:
        e = {TrayIconEvent::Kind::click, MouseButton::right, ButtonState::up};
        break;
      default:
        return;
    }
    if (tray_spec_.on_icon) tray_spec_.on_icon(*this, e);
  });
  tray_->show();
  return {};
}

Answer QtShell::shell_operation(const QString& op, const QString& args_json) {
  const auto& grants = context_.manifest->capability.grants;
  const std::string name = op.toStdString();
  if (std::find(grants.begin(), grants.end(), name) == grants.end())
    return Answer::error("Shell operation " + name + " is not allowed.");
  const QJsonObject args = QJsonDocument::fromJson(args_json.toUtf8()).object();
  if (name == "set_theme") {
    const QJsonValue theme = args.value(QStringLiteral("theme"));
    if (theme.isNull() || theme.isUndefined()) {
      QApplication::setPalette(QApplication::style()->standardPalette());
    } else if (theme.toString() == QLatin1String("dark")) {
      QApplication::setPalette(dark_palette());
    } else if (theme.toString() == QLatin1String("light")) {
      QApplication::setPalette(QApplication::style()->standardPalette());
    } else {
      return Answer::error("The theme must be light, dark or null.");
    }
    return Answer::json("null");
  }
  if (name == "open_url") {
    const std::string url = args.value(QStringLiteral("url")).toString().toStdString();
    if (!opener_enabled_ || !url_in_scope(context_.manifest->capability, url))
      return Answer::error("This address cannot be opened: only mailto:, tel:, http:// and https:// are allowed.");
    if (auto opened = opener_->open_url(url); !opened) return Answer::error(opened.error().message);
    return Answer::json("null");
  }
  return Answer::error("Shell operation " + name + " is not available.");
}

void QtShell::present_notification(std::unique_ptr<QWebEngineNotification> notification) {
  if (!notification) return;
  // Shown through the desktop's notification service; without one the page's
  // notification simply closes.
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // The icon by its name in the icon theme (where `cmake --install` puts
  // it), and the desktop entry, through which servers find it too.
  const QString identifier = QString::fromStdString(context_.manifest->identity.identifier);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), identifier);
  call << QString::fromStdString(context_.manifest->identity.product_name) << quint32(0) << identifier
       << notification->title() << notification->message() << QStringList() << hints << qint32(-1);
  QDBusReply<quint32> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
  if (!reply.isValid()) {
    notification->close();
    return;
  }
  notification->show();
  QWebEngineNotification* raw = notification.get();
  QObject::connect(raw, &QWebEngineNotification::closed, app_.get(), [this, id = reply.value()] {
    notifications_.erase(id);
  });
  notifications_[reply.value()] = std::move(notification);
  // Keep a bounded number of live notifications.
  while (notifications_.size() > 32) notifications_.erase(notifications_.begin());
}

// One print at a time: the dialog, then the page through the printer,
// which must live until the engine says it is done. Whoever asked hears
// the outcome only then, so a page that put a slip up for printing keeps
// it until the printer has taken it.
void QtShell::print_page(PrintDone done) {
  auto answer = [&done](std::optional<std::string> failure) {
    if (done) done(std::move(failure));
  };
  if (printer_) return answer("A print is already under way.");
  if (!view_) return answer("This view belongs to no window, so it cannot be printed.");
  printer_ = new QPrinter(QPrinter::HighResolution);
  QPrintDialog dialog(printer_, window_);
  if (dialog.exec() != QDialog::Accepted) {
    delete printer_;
    printer_ = nullptr;
    return answer("Printing was cancelled.");
  }
  QObject::connect(view_, &QWebEngineView::printFinished, view_, [this, done](bool ok) {
    delete printer_;
    printer_ = nullptr;
    if (done) done(ok ? std::nullopt : std::optional<std::string>("The page could not be printed."));
  }, Qt::SingleShotConnection);
  view_->print(printer_);
}

// A start-up that cannot go on says why in a window of its own before the
// program ends, so that a user who started it from the desktop (and sees no
// standard error) is told: the main window goes first, and the message
// stays until it is closed. Without a real display nobody could close it.
void QtShell::show_start_failure(const std::string& text) {
  tear_down();
  if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  const QString product = QString::fromStdString(context_.manifest->identity.product_name);
  QMessageBox box(QMessageBox::Critical, product + QStringLiteral(" could not start"), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.exec();
}

// Children before what they hang on: the tray before its menu (the tray's
// platform side keeps a pointer to the menu's), the menu before the window
// it is parented to, the notifications and the page before their profile,
// and all of it while the application still exists.
void QtShell::tear_down() {
  if (!app_) return;
  if (tray_) tray_->hide();
  delete tray_;
  tray_ = nullptr;
  delete tray_menu_;
  tray_menu_ = nullptr;
  notifications_.clear();
  delete window_;  // the view, its page and the web channel with it
  window_ = nullptr;
  view_ = nullptr;
  channel_ = nullptr;
  delete profile_;
  profile_ = nullptr;
}

int signal_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// SIGTERM and SIGINT end the program the way Quit does. The handler only
// writes a byte; the event loop reads it and quits on the GUI thread.
void QtShell::quit_on_signals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, app_.get());
  QObject::connect(notifier, &QSocketNotifier::activated, app_.get(), [this] {
    char bytes[16];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    quit(*this);
  });
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

Result<int> QtShell::run(const AppContext& context) {
  context_ = context;
  const Manifest& manifest = *context_.manifest;

  register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  app_ = std::make_unique<QApplication>(argc_, argv_);
  // The application name places Qt's own storage (the web profile among it)
  // inside the data folder; the product name is what people see.
  QApplication::setApplicationName(QString::fromStdString(manifest.identity.identifier));
  QApplication::setApplicationDisplayName(QString::fromStdString(manifest.identity.product_name));
  QApplication::setApplicationVersion(QString::fromStdString(manifest.identity.version));
  QGuiApplication::setDesktopFileName(QString::fromStdString(manifest.identity.identifier));
  // Closing the window never ends the program; only Quit does.
  QApplication::setQuitOnLastWindowClosed(false);
  quit_on_signals();

  // Single instance: the lock decides who runs; a second start hands over.
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return fail("no runtime folder for the single-instance guard");
  const QString base = runtime + QLatin1Char('/') + QString::fromStdString(manifest.identity.identifier);
  lock_ = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) {
      hand_over_to_running_instance(base + QStringLiteral(".sock"));
      return 0;
    }
    return fail("the single-instance lock cannot be taken in " + runtime.toStdString());
  }
  if (!listen_for_second_starts(base + QStringLiteral(".sock")))
    return fail("the single-instance listener cannot start: " + server_->errorString().toStdString());

  // The web profile keeps its storage in the data folder, so local storage
  // survives restarts.
  const auto data_dir = folders_->data_dir();
  if (data_dir.empty()) return fail("the local data folder cannot be resolved");
  if (auto made = make_private_dirs(data_dir); !made) return fail(made.error().message);
  choose_scene_graph();  // before the web engine starts
  profile_ = new QWebEngineProfile(QStringLiteral("dormelux"), app_.get());
  profile_->setPersistentStoragePath(QString::fromStdString((data_dir / "webengine").string()));
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

  const QString key = QString::fromStdString(hex_encode(random_bytes(32)));
  bridge_ = new Bridge(key, development_build, app_.get());
  // The core's workers keep these for the life of the process; the gate
  // turns their calls into nothing once the bridge is gone.
  events_ = new BridgeEventSink(bridge_, bridge_->gate());
  opener_ = std::make_shared<DesktopOpener>(bridge_->gate());
  window_requests_ = std::make_shared<QueuedWindowRequests>(
      bridge_->gate(), [this] { show_main(*this); }, [this](PrintDone done) { print_page(std::move(done)); }, [] { QCoreApplication::exit(0); });
  bridge_->set_app_handle(AppHandle{window_requests_, opener_, folders_});
  bridge_->set_command_handler([this](CommandCall call) {
    if (invoke_) invoke_(*this, std::move(call));
  });
  bridge_->set_shell_handler([this](const QString& op, const QString& args) { return shell_operation(op, args); });
  profile_->installUrlSchemeHandler(asset_scheme,
                                    new AssetSchemeHandler(*context_.assets, bridge_script(key), bridge_, profile_));
  if (notifications_enabled_)
    profile_->setNotificationPresenter(
        [this](std::unique_ptr<QWebEngineNotification> n) { present_notification(std::move(n)); });

  // The window "main", created before start-up runs.
  window_ = new MainWindow;
  window_->setObjectName(QString::fromStdString(manifest.window.label));
  window_->setWindowTitle(QString::fromStdString(manifest.window.title));
  // The built-in 16 x 16 image, and the larger sizes for task switchers.
  QImage icon_image(manifest.default_icon.rgba.data(), manifest.default_icon.width, manifest.default_icon.height,
                    manifest.default_icon.width * 4, QImage::Format_RGBA8888);
  QIcon window_icon(QPixmap::fromImage(icon_image.copy()));
  for (const char* file : {"32x32.png", "48x48.png", "128x128.png", "256x256.png"})
    window_icon.addFile(QStringLiteral(":/icons/") + QLatin1String(file));
  QApplication::setWindowIcon(window_icon);
  window_->setWindowIcon(window_icon);
  window_->setMinimumSize(manifest.window.min_width, manifest.window.min_height);
  window_->resize(manifest.window.width, manifest.window.height);
  if (manifest.window.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame(QPoint(0, 0), window_->size());
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
  }
  // Ctrl+Q quits from the window: without a tray it is the only way to.
  auto* quit_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window_);
  quit_key->setContext(Qt::WindowShortcut);
  QObject::connect(quit_key, &QShortcut::activated, window_, [this] { quit(*this); });
  window_->on_event = [this](WindowEvent& e) {
    if (window_event_) window_event_(*this, main_window_label, e);
  };
  view_ = new QWebEngineView(window_);
  // A web address the page would navigate to opens in the desktop's
  // browser, within the opener's scope; the page itself stays.
  auto* page = new ProgramPage(profile_, development_build, [this](const QUrl& url) {
    const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    if (opener_enabled_ && url_in_scope(context_.manifest->capability, address)) (void)opener_->open_url(address);
  }, view_);
  view_->setPage(page);
  install_edit_menu(view_);
  // Escape also closes a dialog whose PDF holds the keyboard.
  new EmbeddedEscape(view_);
  // Documents show inside the window: a PDF in a frame is drawn by the
  // engine's own viewer, which Qt 6.4 runs only with plugins enabled.
  page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
  page->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
  channel_ = new QWebChannel(page);
  channel_->registerObject(QStringLiteral("dormelux"), bridge_);
  page->setWebChannel(channel_);
  bridge_->set_page(page);
  // The page's own print (window.print(), the PDF viewer's printer button)
  // has nobody waiting for its outcome.
  QObject::connect(page, &QWebEnginePage::printRequested, view_, [this] { print_page(nullptr); });
  window_->setCentralWidget(view_);
  window_->show();
  // The web engine starts its page while start-up runs; nothing the page
  // asks is answered before the event loop runs, after set-up.
  view_->load(start_url(development_build));

  if (setup_) {
    if (auto ok = setup_(*this); !ok) {
      std::fprintf(stderr, "%s\n", ok.error().message.c_str());
      std::fflush(stderr);
      show_start_failure(ok.error().message);
      return 1;
    }
  }
  const int code = app_->exec();
  tear_down();
  return code;
}

}  // namespace

std::unique_ptr<Shell> make_qt_shell(int& argc, char** argv) { return std::make_unique<QtShell>(argc, argv); }

}  // namespace dlx
