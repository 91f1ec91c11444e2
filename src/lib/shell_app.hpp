// What the program's entry asks of the desktop shell, without naming Qt: the
// shell implements these two interfaces (the Qt one lives in src/shell), and
// start-up and the window, tray and menu handlers are written against them,
// so they run in tests with a fake shell.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/context.hpp"
#include "state/ports.hpp"
#include "util/result.hpp"

namespace dlx {

struct AppState;
using AppStatePtr = std::shared_ptr<AppState>;
struct CommandCall;

enum class WindowEventKind { close_requested, other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::other;
  bool close_prevented = false;  // set by the handler; the shell then keeps the window
};

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave } kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
};

class ShellApp;

struct MenuItemSpec {
  std::string id;
  std::string text;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  Icon icon;
  std::vector<MenuItemSpec> items;
  bool menu_on_left_click = false;
  std::function<void(ShellApp&, std::string_view item_id)> on_menu;
  std::function<void(ShellApp&, const TrayIconEvent&)> on_icon;
};

// The running shell, as the hooks see it. Window requests address a window
// by its label and may fail.
class ShellApp {
 public:
  virtual ~ShellApp() = default;
  virtual const AppContext& context() const = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual Result<void> unminimise(std::string_view label) = 0;
  virtual Result<void> show(std::string_view label) = 0;
  virtual Result<void> set_focus(std::string_view label) = 0;
  virtual Result<void> hide(std::string_view label) = 0;
  virtual Result<void> minimise(std::string_view label) = 0;
  // False where the desktop has no tray: a hidden window could not be found again.
  virtual bool tray_available() = 0;
  // Ends the event loop; the process then ends with `code`.
  virtual void exit(int code) = 0;
  virtual Result<void> install_permission_handler(std::string_view label) = 0;
  virtual Result<void> create_tray(TraySpec spec) = 0;

  // The state every command receives; set once by start-up.
  virtual void manage(AppStatePtr state) = 0;
  virtual AppStatePtr managed() = 0;

  // The desktop services start-up needs.
  virtual CredentialStore& credentials() = 0;
  virtual UserFolders& folders() = 0;
  virtual EventSink& events() = 0;
  // What window, opener and folder commands reach.
  virtual std::shared_ptr<WindowRequests> window_requests() = 0;
  virtual std::shared_ptr<Opener> opener() = 0;
  virtual std::shared_ptr<UserFolders> shared_folders() = 0;
};

// The shell before it runs: what `run` registers with it, in its order.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual void register_single_instance(std::function<void(ShellApp&, std::vector<std::string> args, std::string cwd)> cb) = 0;
  virtual void register_opener() = 0;
  virtual void register_notifications() = 0;
  virtual void register_setup(std::function<Result<void>(ShellApp&)> hook) = 0;
  virtual void register_window_event(std::function<void(ShellApp&, std::string_view label, WindowEvent&)> hook) = 0;
  virtual void register_invoke(std::function<void(ShellApp&, CommandCall call)> handler) = 0;
  // Runs the event loop until exit; the exit code, or why the shell could not run.
  virtual Result<int> run(const AppContext& context) = 0;
};

}  // namespace dlx
