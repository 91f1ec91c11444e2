// update_check and update_install: the updater's results as command answers.
// The installer folder is made under the shell's private temporary folder
// when the shell gives one; the exit request goes to the caller's window.
#include "commands/bodies.hpp"
#include "update/update.hpp"

namespace dlx {

Task<> cmd_update_check(AppStatePtr st) {
  auto info = co_await check_for_update(st);
  if (!info) co_return error_result(info.error());
  co_return json_result(*info);
}

Task<> cmd_update_install(AppStatePtr st, AppHandle app) {
  InstallTarget target;
  if (app.folders) target.temp_base = app.folders->temp_dir();
  target.window = app.window;
  auto installed = co_await install_update(st, std::move(target));
  if (!installed) co_return error_result(installed.error().message);
  co_return null_result();
}

}  // namespace dlx
