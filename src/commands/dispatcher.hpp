// The command dispatcher: the one entry through which the page's command
// calls reach the core. It knows the 31 command names, decodes each
// command's arguments from the call's JSON object (strictly typed, by
// case-sensitive key), runs synchronous commands on the calling thread and
// starts asynchronous ones as detached tasks on the core's executor.
//
// This header is Qt-free so the shell's bridge and the tests call it alike.
// Every handled call is answered exactly once through its responder; an
// asynchronous command answers from a worker thread of the core's pool, so
// the shell marshals the answer back to its GUI thread itself.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "state/ports.hpp"
#include "util/codec.hpp"

namespace dlx {

struct AppState;
using AppStatePtr = std::shared_ptr<AppState>;

// One answer to one call: a JSON text, raw bytes (doc_fetch, media_get) or
// an error text the page receives as a plain string.
struct Answer {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string text;  // the JSON text for `json`, the error text for `error`
  Bytes bytes;       // for `bytes`

  static Answer json(std::string json_text) { return {Kind::json, std::move(json_text), {}}; }
  static Answer raw(Bytes data) { return {Kind::bytes, {}, std::move(data)}; }
  static Answer error(std::string message) { return {Kind::error, std::move(message), {}}; }
};

// Receives the call's one answer. May be invoked on a worker thread.
using Responder = std::function<void(Answer)>;

// The calling web view's side of the shell: what window, opener and
// folder commands reach through it. Any port may be null; a command that
// needs a missing port answers an error rather than crash.
struct AppHandle {
  std::shared_ptr<WindowRequests> window;  // null when the caller's view belongs to no window
  std::shared_ptr<Opener> opener;
  std::shared_ptr<UserFolders> folders;
};

// A command call as the bridge delivers it.
struct CommandCall {
  std::string command;    // the command name, compared byte for byte
  std::string args_json;  // the argument object as JSON text; empty means {}
  AppHandle app;
  Responder respond;      // receives exactly one Answer
};

// Dispatches one call. Returns false, leaving `call` untouched and
// unanswered, when the name is none of the 31 commands: the bridge then
// answers command_not_found_text(call.command). Otherwise moves out of
// `call` and returns true: after a synchronous command has answered, or as
// soon as an asynchronous command's task is started on the core's executor.
// `st` may be null only for show_window and print_page.
bool invoke_handler(const AppStatePtr& st, CommandCall& call);

// Decodes `args_json` exactly as the command `command` does and answers the
// first argument error (or the unknown-name text), or nothing when every
// argument decodes. Runs no command body and needs no state: for tests and
// the fuzz target of the argument decoding.
std::optional<std::string> decode_command_args(std::string_view command, std::string_view args_json);

// invoke_handler plus the bridge's answer for an unknown name: what the
// shell's bridge does with every call.
void dispatch_command(const AppStatePtr& st, CommandCall call);

// "Command {} not found" with the name.
std::string command_not_found_text(std::string_view command);

// Whether the command is one of the 31 and, if so, whether it runs on the
// caller's thread (true) or as a task on the core's executor (false).
bool is_command(std::string_view command);
bool is_sync_command(std::string_view command);

}  // namespace dlx
