// The command table: every command's name, how it runs, whether the PIN
// lock gates it, and its argument decoding in table order. The dispatcher
// keeps no state between calls and takes no lock of its own; the only lock
// it touches is the PIN-lock flag, read once per gated call.
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "commands/bodies.hpp"
#include "pin/pin.hpp"
#include "state/app_state.hpp"

namespace dlx {

namespace {

// One call as a command's runner sees it.
struct CallContext {
  // Null in decode_only mode, and it may be null for show_window and print_page, so a runner must
  // get past refusal() before it touches the state.
  AppStatePtr st;
  AppHandle app;
  ArgReader args;
  bool gated = false;
  bool decode_only = false;  // stop after decoding (decode_command_args)

  // After decoding: the first argument error, else "locked" for a gated
  // command while the PIN lock is on, else nothing (the body may run).
  std::optional<std::string> refusal() const {
    // An argument error wins over the lock: outbox_retry without an id, sent while the lock is on,
    // answers with the missing key and not with "locked".
    if (args.failed()) return args.error();
    // This has to come before the lock test, because decode_command_args passes a null state that
    // the next line would dereference.
    if (decode_only) return std::string(decoded_marker);
    // Dereferencing is allowed here because every gated row in the table also has needs_state set,
    // so invoke_handler has already turned away a null state.
    if (gated && pin_is_locked(*st)) return std::string(locked_text);
    return std::nullopt;
  }

  // What refusal() gives in decode_only mode once every argument decoded;
  // no command's error text is empty.
  static constexpr std::string_view decoded_marker{};
};

using SyncRun = CommandResult (*)(CallContext&);
using AsyncRun = Task<> (*)(CallContext);
// Starts on the calling thread and answers later through the responder
// (print_page: when the shell has finished printing).
using DeferredRun = void (*)(CallContext&, Responder);

// One row of the table. The runner that is set also decides the thread: sync and deferred start on
// the caller's thread, async runs on the state's executor.
struct Entry {
  std::string_view name;
  // Takes effect only through CallContext::refusal(). A row marked as gated whose runner never
  // calls refusal() would run its body with the lock on.
  bool gated;
  bool needs_state;  // false only for show_window and print_page
  SyncRun sync;      // exactly one of sync, async and deferred is set
  AsyncRun async;
  // Defaulted so that the sync and async rows can leave it out; print_page is the row that sets
  // it.
  DeferredRun deferred = nullptr;
};

// Names for the gated column, so that a row reads as a word and not as a bare true or false.
constexpr bool gate = true;
constexpr bool open = false;

// Returns CommandResult itself, so that a sync lambda's two return statements deduce the same
// type; a bare std::unexpected beside the body's result would not compile.
CommandResult refused(std::string text) { return std::unexpected(std::move(text)); }

// The size must match the number of rows. Too many rows fail to compile, but too few leave blank
// entries at the end with no name and no runner.
const std::array<Entry, 31> command_table{{
    {"login", open, true, nullptr,
     [](CallContext c) -> Task<> {
       // With username and trust both bad, the error names username, since it is read first; the
       // reads after it return defaults and leave that error in place.
       LoginArgs a{c.args.text("server"), c.args.text("username"), c.args.text("password"),
                   c.args.optional_text("trust"), c.args.optional_text("workspace"),
                   c.args.optional_boolean("discardPending", false)};
       // Stops here before the body can see the defaults that stand in for arguments that failed
       // to decode.
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_login(c.st, c.app, std::move(a));
     }},
    {"logout", open, true, nullptr,
     [](CallContext c) -> Task<> {
       // Required here, unlike in login: a missing or null discardPending is refused and does not
       // count as false.
       LogoutArgs a{c.args.boolean("discardPending")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_logout(c.st, c.app, std::move(a));
     }},
    {"get_status", open, true, [](CallContext& c) { return cmd_get_status(c.st); }, nullptr},
    {"get_bootstrap", open, true, [](CallContext& c) { return cmd_get_bootstrap(c.st); }, nullptr},
    {"get_last_login", open, true, [](CallContext& c) { return cmd_get_last_login(c.st); }, nullptr},
    {"query", gate, true,
     [](CallContext& c) {
       // The key spec must be present but may hold any JSON, null included. value() moves it out
       // of the reader, so a second read of the same key would not find it intact.
       QueryArgs a{c.args.text("key"), c.args.value("spec")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_query(c.st, a);
     },
     nullptr},
    {"perform", gate, true,
     [](CallContext& c) {
       // The key body must be present, though it may be null. For patches and baseRows, a missing
       // key and a null both become an empty array, so the body can rely on arrays.
       PerformArgs a{c.args.text("action"), c.args.optional_text("label"), c.args.value("body"),
                     c.args.optional_list("patches"), c.args.optional_list("baseRows")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_perform(c.st, c.app, a);
     },
     nullptr},
    {"sync_now", open, true, [](CallContext& c) { return cmd_sync_now(c.st); }, nullptr},
    {"outbox_list", gate, true,
     [](CallContext& c) {
       // No argument is read, so malformed argument text goes unnoticed; the call is still needed
       // for the lock test and to stop in decode_only mode.
       if (auto no = c.refusal()) return refused(*no);
       return cmd_outbox_list(c.st);
     },
     nullptr},
    {"outbox_retry", gate, true,
     [](CallContext& c) {
       // Takes 5 and also 5.0, which becomes 5; 5.5 and the string "5" are refused with a text
       // that says what was found.
       OutboxIdArgs a{c.args.integer("id")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_outbox_retry(c.st, c.app, a);
     },
     nullptr},
    {"outbox_discard", gate, true,
     [](CallContext& c) {
       OutboxIdArgs a{c.args.integer("id")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_outbox_discard(c.st, c.app, a);
     },
     nullptr},
    {"resolve_ref", open, true,
     [](CallContext& c) {
       ResolveRefArgs a{c.args.text("local")};
       // An open command is never refused for the lock, so outside decode_only mode only an
       // argument error ends the call here.
       if (auto no = c.refusal()) return refused(*no);
       return cmd_resolve_ref(c.st, a);
     },
     nullptr},
    {"open_web", open, true,
     [](CallContext& c) {
       OpenWebArgs a{c.args.text("path")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_open_web(c.st, c.app, a);
     },
     nullptr},
    {"open_web_signed", gate, true, nullptr,
     [](CallContext c) -> Task<> {
       OpenWebSignedArgs a{c.args.text("page")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_open_web_signed(c.st, c.app, std::move(a));
     }},
    {"doc_fetch", gate, true, nullptr,
     [](CallContext c) -> Task<> {
       // A missing or null params is refused, so the body always receives an object, though it may
       // be an empty one.
       DocFetchArgs a{c.args.text("kind"), c.args.object("params")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_doc_fetch(c.st, std::move(a));
     }},
    {"doc_save", gate, true, nullptr,
     [](CallContext c) -> Task<> {
       DocSaveArgs a{c.args.text("kind"), c.args.object("params"), c.args.boolean("open")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_doc_save(c.st, c.app, std::move(a));
     }},
    {"doc_email", gate, true, nullptr,
     [](CallContext c) -> Task<> {
       // For to and note, a missing key and a null decode alike, so the body cannot tell them
       // apart.
       DocEmailArgs a{c.args.text("kind"), c.args.object("params"), c.args.optional_text("to"),
                      c.args.optional_text("note")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_doc_email(c.st, std::move(a));
     }},
    {"media_get", gate, true, nullptr,
     [](CallContext c) -> Task<> {
       MediaGetArgs a{c.args.text("kind"), c.args.integer("id")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_media_get(c.st, std::move(a));
     }},
    {"media_prune", open, true,
     [](CallContext& c) {
       // Empty text, null and {} all decode to no kind and no id. Text such as [] is refused at
       // the first read, under the key kind, before the body runs.
       MediaPruneArgs a{c.args.optional_text("kind"), c.args.optional_integer("id")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_media_prune(c.st, a);
     },
     nullptr},
    {"meeting_roster", gate, true, nullptr,
     [](CallContext c) -> Task<> {
       MeetingRosterArgs a{c.args.text("extension")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_meeting_roster(c.st, std::move(a));
     }},
    {"sip_relay", open, true, nullptr,
     [](CallContext c) -> Task<> {
       SipRelayArgs a{c.args.text("upstream")};
       if (auto no = c.refusal()) co_return refused(*no);
       co_return co_await cmd_sip_relay(c.st, std::move(a));
     }},
    {"show_window", open, false, [](CallContext& c) { return cmd_show_window(c.app); }, nullptr},
    {"print_page", open, false, nullptr, nullptr,
     [](CallContext& c, Responder respond) { cmd_print_page(c.app, std::move(respond)); }},
    {"pin_status", open, true, [](CallContext& c) { return cmd_pin_status(c.st); }, nullptr},
    {"pin_set", gate, true,
     [](CallContext& c) {
       PinSetArgs a{c.args.text("pin"), c.args.optional_text("current")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_pin_set(c.st, c.app, a);
     },
     nullptr},
    {"pin_clear", gate, true,
     [](CallContext& c) {
       PinClearArgs a{c.args.text("current")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_pin_clear(c.st, c.app, a);
     },
     nullptr},
    {"pin_lock", open, true, [](CallContext& c) { return cmd_pin_lock(c.st, c.app); }, nullptr},
    {"pin_unlock", open, true,
     [](CallContext& c) {
       // Gating this row would answer "locked" whenever the lock is on, before the PIN given here
       // could reach the body.
       PinUnlockArgs a{c.args.text("pin")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_pin_unlock(c.st, c.app, a);
     },
     nullptr},
    {"pin_minutes", open, true,
     [](CallContext& c) {
       // Decoding limits the number only to the signed 64-bit range, so zero and negative values
       // reach the body.
       PinMinutesArgs a{c.args.integer("minutes")};
       if (auto no = c.refusal()) return refused(*no);
       return cmd_pin_minutes(c.st, a);
     },
     nullptr},
    {"update_check", open, true, nullptr,
     [](CallContext c) -> Task<> { co_return co_await cmd_update_check(c.st); }},
    {"update_install", open, true, nullptr,
     [](CallContext c) -> Task<> { co_return co_await cmd_update_install(c.st, c.app); }},
}};

// Exact, case-sensitive; every name is 5 to 15 bytes, so others are unknown.
const Entry* find_entry(std::string_view name) {
  // The bounds come from "login" (5) and "open_web_signed" (15). A new command with a shorter or
  // longer name must widen them, or it is never found.
  if (name.size() < 5 || name.size() > 15) return nullptr;
  for (const auto& entry : command_table)
    if (entry.name == name) return &entry;
  return nullptr;
}

Answer to_answer(CommandResult result) {
  if (!result) return Answer::error(std::move(result.error()));
  if (auto* json = std::get_if<JsonText>(&*result)) return Answer::json(std::move(json->text));
  return Answer::raw(std::move(std::get<Bytes>(*result)));
}

std::string internal_error_text(const char* what) { return std::string("Internal error: ") + what; }

// The task of one asynchronous call: decodes when it first runs, then runs
// the body; an exception (which must not cross into the executor) becomes
// the call's error answer, so the page always gets exactly one answer.
boost::asio::awaitable<void> run_async(const Entry* entry, AppStatePtr st, CommandCall call) {
  Answer answer;
  try {
    // Built inside the try, so that a failure while parsing also becomes an error answer. The
    // context lives in this task and is moved into the runner's own.
    CallContext context{st, std::move(call.app), ArgReader(entry->name, call.args_json), entry->gated};
    answer = to_answer(co_await entry->async(std::move(context)));
  } catch (const std::exception& e) {
    answer = Answer::error(internal_error_text(e.what()));
  } catch (...) {
    answer = Answer::error(internal_error_text("unknown failure"));
  }
  // Kept outside the try, so that an exception from the responder cannot lead to a second answer.
  if (call.respond) call.respond(std::move(answer));
}

}  // namespace

std::string command_not_found_text(std::string_view command) {
  std::string text = "Command ";
  text.append(command).append(" not found");
  return text;
}

bool is_command(std::string_view command) { return find_entry(command) != nullptr; }

bool is_sync_command(std::string_view command) {
  const Entry* entry = find_entry(command);
  // Deferred commands count as sync because they too start on the calling thread. An unknown name
  // also gives false, so false alone does not mean asynchronous.
  return entry && (entry->sync || entry->deferred);
}

// Returns false only for an unknown name and then leaves the call untouched; true means the call
// was taken over, though its answer may come later.
bool invoke_handler(const AppStatePtr& st, CommandCall& call) {
  const Entry* entry = find_entry(call.command);
  if (!entry) return false;

  // Moved only once the name is known, because dispatch_command still needs the responder and the
  // name after a false.
  CommandCall taken = std::move(call);
  if (entry->needs_state && !st) {
    if (taken.respond) taken.respond(Answer::error(not_available_text));
    return true;
  }

  if (entry->async) {
    auto executor = st->executor;
    // Arguments are decoded and the lock is tested inside the task, so the lock counts as it
    // stands then, not as it stood when the call arrived. The entry pointer stays valid because
    // the table is static.
    boost::asio::co_spawn(executor, run_async(entry, st, std::move(taken)), boost::asio::detached);
    return true;
  }

  if (entry->deferred) {
    CallContext context{st, std::move(taken.app), ArgReader(entry->name, taken.args_json), entry->gated};
    // A call without a responder gets one that does nothing, so the deferred runner can answer
    // without testing for it.
    Responder respond = taken.respond ? std::move(taken.respond) : Responder([](Answer) {});
    entry->deferred(context, std::move(respond));
    return true;
  }

  Answer answer;
  try {
    CallContext context{st, std::move(taken.app), ArgReader(entry->name, taken.args_json), entry->gated};
    answer = to_answer(entry->sync(context));
  } catch (const std::exception& e) {
    answer = Answer::error(internal_error_text(e.what()));
  } catch (...) {
    answer = Answer::error(internal_error_text("unknown failure"));
  }
  if (taken.respond) taken.respond(std::move(answer));
  return true;
}

std::optional<std::string> decode_command_args(std::string_view command, std::string_view args_json) {
  const Entry* entry = find_entry(command);
  if (!entry) return command_not_found_text(command);
  // These read no argument and go straight to their body.
  static constexpr std::array<std::string_view, 10> without_arguments{
      "get_status", "get_bootstrap", "get_last_login", "sync_now",     "show_window",
      "print_page", "pin_status",    "pin_lock",       "update_check", "update_install"};
  ArgReader reader(entry->name, args_json);
  // A runner that never calls refusal() must be in this list, otherwise decoding would run its
  // body with a null state. The command outbox_list does call it and so is not listed.
  if (std::find(without_arguments.begin(), without_arguments.end(), entry->name) != without_arguments.end())
    return std::nullopt;

  CallContext context{nullptr, AppHandle{}, std::move(reader), entry->gated, /*decode_only=*/true};
  CommandResult result;
  if (entry->sync) {
    result = entry->sync(context);
  } else {
    // The task stops at its refusal, before its first wait.
    boost::asio::io_context io;
    // Only async rows get here, since print_page returned above. Capturing result by reference
    // works because run() finishes the task before this block ends.
    boost::asio::co_spawn(io, entry->async(std::move(context)),
                          [&](std::exception_ptr, CommandResult r) { result = std::move(r); });
    io.run();
  }
  // The marker means that every argument decoded; any other error is the text of the first bad
  // argument.
  if (!result && result.error() == CallContext::decoded_marker) return std::nullopt;
  if (!result) return std::move(result.error());
  return std::nullopt;
}

void dispatch_command(const AppStatePtr& st, CommandCall call) {
  if (invoke_handler(st, call)) return;
  if (call.respond) call.respond(Answer::error(command_not_found_text(call.command)));
}

}  // namespace dlx
