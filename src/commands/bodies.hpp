// The bodies of the 31 commands, one function each, called by the
// dispatcher with the decoded arguments. This is where each command group
// plugs in: a group's file in src/commands defines its functions, and until
// then not_built.cpp answers "not available yet" for them.
//
// Synchronous bodies run on the bridge's thread (the GUI thread) and must
// not wait on the network; asynchronous bodies are coroutines on the core's
// executor. Both return a CommandResult: a JSON text or bytes, or the error
// text the page shows. A gated body is only called while the PIN lock is
// off: the dispatcher tests the lock once the arguments are decoded.
#pragma once
#include <expected>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/args.hpp"
#include "commands/dispatcher.hpp"

namespace dlx {

struct JsonText {
  std::string text;
};
using CommandValue = std::variant<JsonText, Bytes>;
using CommandResult = std::expected<CommandValue, std::string>;
template <typename T = CommandResult>
using Task = boost::asio::awaitable<T>;

// A JSON result; invalid UTF-8 in texts is replaced rather than thrown on.
CommandResult json_result(const nlohmann::json& value);
// A result whose JSON text the caller wrote by hand (key order matters).
inline CommandResult json_text_result(std::string text) { return JsonText{std::move(text)}; }
inline CommandResult null_result() { return JsonText{"null"}; }
inline CommandResult bytes_result(Bytes data) { return CommandValue{std::move(data)}; }
inline CommandResult error_result(std::string message) { return std::unexpected(std::move(message)); }

inline constexpr const char* not_available_text = "not available yet";
inline constexpr const char* locked_text = "locked";

// Sign-in and sign-out.
Task<> cmd_login(AppStatePtr st, AppHandle app, LoginArgs args);
Task<> cmd_logout(AppStatePtr st, AppHandle app, LogoutArgs args);

// Inline commands.
CommandResult cmd_get_status(const AppStatePtr& st);
CommandResult cmd_get_bootstrap(const AppStatePtr& st);
CommandResult cmd_get_last_login(const AppStatePtr& st);
CommandResult cmd_sync_now(const AppStatePtr& st);

// Mirror and outbox.
CommandResult cmd_query(const AppStatePtr& st, const QueryArgs& args);
CommandResult cmd_perform(const AppStatePtr& st, const AppHandle& app, const PerformArgs& args);
CommandResult cmd_outbox_list(const AppStatePtr& st);
CommandResult cmd_outbox_retry(const AppStatePtr& st, const AppHandle& app, const OutboxIdArgs& args);
CommandResult cmd_outbox_discard(const AppStatePtr& st, const AppHandle& app, const OutboxIdArgs& args);

// Web-console links, reference lookup, window commands.
CommandResult cmd_resolve_ref(const AppStatePtr& st, const ResolveRefArgs& args);
CommandResult cmd_open_web(const AppStatePtr& st, const AppHandle& app, const OpenWebArgs& args);
Task<> cmd_open_web_signed(AppStatePtr st, AppHandle app, OpenWebSignedArgs args);
CommandResult cmd_show_window(const AppHandle& app);
// Answers through `respond` once printing has ended: null when printed,
// else the reason (cancelled, failed, another print under way).
void cmd_print_page(const AppHandle& app, Responder respond);

// Documents.
Task<> cmd_doc_fetch(AppStatePtr st, DocFetchArgs args);
Task<> cmd_doc_save(AppStatePtr st, AppHandle app, DocSaveArgs args);
Task<> cmd_doc_email(AppStatePtr st, DocEmailArgs args);

// Media and meeting rosters.
Task<> cmd_media_get(AppStatePtr st, MediaGetArgs args);
CommandResult cmd_media_prune(const AppStatePtr& st, const MediaPruneArgs& args);
Task<> cmd_meeting_roster(AppStatePtr st, MeetingRosterArgs args);

// Softphone relay.
Task<> cmd_sip_relay(AppStatePtr st, SipRelayArgs args);

// PIN lock.
CommandResult cmd_pin_status(const AppStatePtr& st);
CommandResult cmd_pin_set(const AppStatePtr& st, const AppHandle& app, const PinSetArgs& args);
CommandResult cmd_pin_clear(const AppStatePtr& st, const AppHandle& app, const PinClearArgs& args);
CommandResult cmd_pin_lock(const AppStatePtr& st, const AppHandle& app);
CommandResult cmd_pin_unlock(const AppStatePtr& st, const AppHandle& app, const PinUnlockArgs& args);
CommandResult cmd_pin_minutes(const AppStatePtr& st, const PinMinutesArgs& args);

// Self-update.
Task<> cmd_update_check(AppStatePtr st);
Task<> cmd_update_install(AppStatePtr st, AppHandle app);

}  // namespace dlx
