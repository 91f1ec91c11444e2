// The six PIN-lock commands: thin bodies over the pin module, which holds
// the rules; here the outcomes only become the page's answers.
#include "commands/bodies.hpp"
#include "pin/pin.hpp"

namespace dlx {

namespace {

CommandResult null_or_error(const Result<void>& done) {
  if (!done) return error_result(done.error().message);
  return null_result();
}

}  // namespace

CommandResult cmd_pin_status(const AppStatePtr& st) { return json_text_result(pin_status_json(pin_status(st))); }

CommandResult cmd_pin_set(const AppStatePtr& st, const AppHandle&, const PinSetArgs& args) {
  return null_or_error(pin_set(st, args.pin, args.current));
}

CommandResult cmd_pin_clear(const AppStatePtr& st, const AppHandle&, const PinClearArgs& args) {
  return null_or_error(pin_clear(st, args.current));
}

CommandResult cmd_pin_lock(const AppStatePtr& st, const AppHandle&) {
  return json_text_result(pin_lock(st) ? "true" : "false");
}

CommandResult cmd_pin_unlock(const AppStatePtr& st, const AppHandle&, const PinUnlockArgs& args) {
  return null_or_error(pin_unlock(st, args.pin));
}

CommandResult cmd_pin_minutes(const AppStatePtr& st, const PinMinutesArgs& args) {
  return null_or_error(pin_minutes(st, args.minutes));
}

}  // namespace dlx
