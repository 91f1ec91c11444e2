// Web-console links, the reference lookup and the window commands: the
// small commands that reach outside the mirror through the shell's opener
// and window ports. A link the server signs is opened only when it is an
// http or https address, so a server answer can never start another handler.
#include <nlohmann/json.hpp>

#include "api/api.hpp"
#include "commands/bodies.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"

namespace dlx {

namespace {

constexpr const char* no_opener_text = "Links cannot be opened here.";

bool is_page_name(std::string_view page) {
  if (page.empty()) return false;
  for (char c : page)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

CommandResult open_with(const AppHandle& app, const std::string& url) {
  if (!app.opener) return error_result(no_opener_text);
  if (auto opened = app.opener->open_url(url); !opened) return error_result(opened.error().message);
  return json_result(nlohmann::json(url));
}

}  // namespace

CommandResult cmd_open_web(const AppStatePtr& st, const AppHandle& app, const OpenWebArgs& args) {
  // Signed out, the server kept in _meta is read under the session lock:
  // the one nesting of session before store.
  std::optional<std::string> server = st->session.with([&](const std::optional<Session>& session) {
    if (session) return std::optional<std::string>(session->server);
    return st->db.with([](Store& db) { return meta_get(db, "server"); });
  });
  if (!server) return error_result("Sign in first, so Dormelux knows your server.");

  std::string path = !args.path.empty() && args.path.front() == '/' ? args.path : "/" + args.path;
  if ((path.size() >= 2 && path.starts_with("//")) || path.find("://") != std::string::npos)
    return error_result("bad path");
  // Opened as typed; only a blank, which no address may hold, is encoded.
  std::string encoded;
  for (char c : path) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
  return open_with(app, *server + encoded);
}

Task<> cmd_open_web_signed(AppStatePtr st, AppHandle app, OpenWebSignedArgs args) {
  if (!is_page_name(args.page)) co_return error_result("bad page");
  std::optional<Session> session = st->session.copy();
  if (!session) co_return error_result("Sign in first.");

  ApiContext ctx{st->http, session->server, session->token};
  if (!ctx.http) co_return error_result(api_error_text(ApiError::Network{"no connection"}));
  nlohmann::json body = nlohmann::json::object();
  body["page"] = args.page;
  std::string path = "web-link";
  ApiResult answer = co_await api_post(std::move(ctx), std::move(path), std::move(body), 10);
  if (!answer) co_return error_result(api_error_text(answer.error()));

  auto url = answer->is_object() ? answer->find("url") : answer->end();
  if (!answer->is_object() || url == answer->end() || !url->is_string()) co_return error_result("no link from server");
  std::string link = url->get<std::string>();
  // Only web addresses: "http" alone would also let through a scheme such
  // as "httpx:" that some other program claims.
  if (!link.starts_with("http://") && !link.starts_with("https://")) co_return error_result("no link from server");
  co_return open_with(app, link);
}

CommandResult cmd_resolve_ref(const AppStatePtr& st, const ResolveRefArgs& args) {
  std::optional<std::string> server = st->db.with([&](Store& db) -> std::optional<std::string> {
    auto stmt = db.prepare_cached("SELECT server FROM _refmap WHERE local=?1");
    if (!stmt || !stmt->bind_text(1, args.local)) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    return stmt->column_text(0);
  });
  if (!server) return null_result();
  return json_result(nlohmann::json(*server));
}

CommandResult cmd_show_window(const AppHandle& app) {
  // Without a window port the shell cannot be asked at all; with one, a
  // missing "main" window is the shell's business and still answers null.
  if (!app.window) return error_result("The window cannot be shown from here.");
  app.window->show_main();
  return null_result();
}

void cmd_print_page(const AppHandle& app, Responder respond) {
  if (!app.window) {
    respond(Answer::error("This view belongs to no window, so it cannot be printed."));
    return;
  }
  app.window->print_page([respond = std::move(respond)](std::optional<std::string> failure) {
    respond(failure ? Answer::error(std::move(*failure)) : Answer::json("null"));
  });
}

}  // namespace dlx
