/*
 * Builds requests to the desk API, sends them through the shared HTTP client and reduces each
 * answer to either a JSON object or one ApiError. api_get and api_post fill an HttpRequest through
 * desk_request, await the client and pass the outcome to api_read_response. That function sorts
 * failures into network, ended session and server errors, which api_error_text turns into a
 * sentence for the user. The two encoders at the end work on bytes alone and share no state with
 * the requests.
 */
#include "api/api.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "util/json_limits.hpp"

namespace dlx {

namespace {

// The first `limit` characters (UTF-8 code points) of `text`.
std::string cut_chars(std::string_view text, std::size_t limit) {
  // A lead byte gives the sequence length: 0xC3 >> 5 is 6, so "é" takes 2 bytes and is kept or
  // dropped whole. A byte that cannot lead counts as one character, and the min stops a truncated
  // last sequence from running past the end.
  std::size_t chars = 0, i = 0;
  while (i < text.size()) {
    if (chars == limit) break;
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    i = std::min(text.size(), i + len);
    ++chars;
  }
  return std::string(text.substr(0, i));
}

// Searches the error and its causes depth first, so a timeout wrapped inside a general error is
// still found.
bool any_of_kind(const HttpError& e, HttpErrorKind kind) {
  if (e.kind == kind) return true;
  for (const auto& c : e.causes)
    if (any_of_kind(c, kind)) return true;
  return false;
}

HttpRequest desk_request(const ApiContext& ctx, std::string_view method, std::string_view path, int timeout_secs) {
  HttpRequest req;
  req.method = std::string(method);
  req.url = ctx.server + "/desk/v1/" + std::string(path);
  req.bearer = ctx.token;
  req.timeout = std::chrono::seconds(timeout_secs);
  return req;
}

}  // namespace

std::string error_chain_text(const HttpError& error) {
  // The timeout is looked for first: a chain holding both kinds reads "timed out".
  if (any_of_kind(error, HttpErrorKind::TimedOut)) return "timed out";
  if (any_of_kind(error, HttpErrorKind::Connect)) return "no connection";
  return cut_chars(error.text, 120);
}

ApiResult api_read_response(const HttpResult& result) {
  // An answer past the client's cap is the server's fault, not a lost
  // connection: its sentence says so on its own.
  if (!result && result.error().kind == HttpErrorKind::TooLarge)
    return std::unexpected(ApiError::Server{"too_large", result.error().text});
  if (!result) return std::unexpected(ApiError::Network{error_chain_text(result.error())});
  const HttpResponse& r = *result;
  // Decided on the status alone, before the body is looked at, so a 401 with a broken or non-JSON
  // body still ends the session.
  if (r.status == 401) return std::unexpected(ApiError::SessionEnded{});
  if (r.body_error && r.body_error->kind == HttpErrorKind::TooLarge)
    return std::unexpected(ApiError::Server{"too_large", r.body_error->text});

  std::optional<HttpError> read_error = r.body_error;
  nlohmann::json value;
  if (!read_error) {
    ParsedJson parsed = parse_untrusted_json(r.body);
    // Refused before it is parsed: copying or writing such a value would
    // overflow the stack. An error page full of brackets is still an error
    // page, and says which status it came with.
    if (parsed.too_deep && r.status != 404 && r.status < 500)
      return std::unexpected(ApiError::Server{"too_deep", std::string(json_too_deep_text)});
    value = std::move(parsed.value);
    if (value.is_discarded()) {
      // Say what the body was rather than the parser's internals.
      std::string what = r.body.empty() ? "the body is empty" : "the body is not JSON";
      read_error = HttpError{HttpErrorKind::Other, "error decoding response body: " + what, {}, {}};
    }
  }
  if (read_error) {
    // A 404 or 5xx without readable JSON suggests that something else answers at this address.
    // With other statuses the unreadable body counts as a network failure, so a timeout halfway
    // through a 200 body reads "timed out".
    if (r.status == 404 || r.status >= 500)
      return std::unexpected(ApiError::Server{
          "bad_response", "The server answered " + std::to_string(r.status) + " — is this a Dormelux address?"});
    return std::unexpected(ApiError::Network{error_chain_text(*read_error)});
  }

  // Success needs both a status below 400 and a boolean "ok" that is true; {"ok":true} with status
  // 403 falls through to the error below.
  if (r.status < 400 && value.is_object()) {
    auto ok = value.find("ok");
    if (ok != value.end() && ok->is_boolean() && ok->get<bool>()) return value;
  }
  // These defaults survive when the fields are missing or not strings. {"error":"busy"} gives code
  // "busy" and an empty message, and api_error_text then shows "busy".
  ApiError::Server server{"error", ""};
  if (value.is_object()) {
    if (auto e = value.find("error"); e != value.end() && e->is_string()) server.code = e->get<std::string>();
    if (auto m = value.find("message"); m != value.end() && m->is_string()) server.message = m->get<std::string>();
  }
  return std::unexpected(std::move(server));
}

std::string api_error_text(const ApiError& error) {
  if (error.is<ApiError::Network>()) return "Could not reach the server (" + error.get<ApiError::Network>().text + ")";
  if (error.is<ApiError::SessionEnded>()) return "Your session has ended. Please sign in again.";
  const auto& s = error.get<ApiError::Server>();
  return s.message.empty() ? s.code : s.message;
}

// Parameters are taken by value because the coroutine starts only when awaited, and references
// could dangle by then.
boost::asio::awaitable<ApiResult> api_get(ApiContext ctx, std::string path, int timeout_secs) {
  HttpRequest req = desk_request(ctx, "GET", path, timeout_secs);
  HttpResult result = co_await ctx.http->request(std::move(req), boost::asio::use_awaitable);
  co_return api_read_response(result);
}

boost::asio::awaitable<ApiResult> api_post(ApiContext ctx, std::string path, nlohmann::json body, int timeout_secs) {
  HttpRequest req = desk_request(ctx, "POST", path, timeout_secs);
  req.headers.push_back({"Content-Type", "application/json"});
  // Invalid UTF-8 in a text would make dump() throw; send it replaced instead.
  req.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  HttpResult result = co_await ctx.http->request(std::move(req), boost::asio::use_awaitable);
  co_return api_read_response(result);
}

std::string url_encode_component(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up. "é" is C3 A9 and becomes
  // "%C3%A9"; a blank becomes "%20", not "+".
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // Differs from url_encode_component in three bytes: "*" is kept, "~" becomes "%7E" and a blank
  // becomes "+". The pair "a b", "1&2" gives "a+b=1%262".
  auto encode = [](std::string& out, std::string_view text) {
    for (unsigned char c : text) {
      bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                  c == '.' || c == '_';
      if (keep) {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Each pair writes at least its "=", so a non-empty out means a pair came before, even one
    // with an empty name and value.
    if (!out.empty()) out.push_back('&');
    encode(out, name);
    out.push_back('=');
    encode(out, value);
  }
  return out;
}

}  // namespace dlx
