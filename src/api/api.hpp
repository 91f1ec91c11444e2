// The desk API's request functions: one way to address the server
// ("{server}/desk/v1/{path}"), one way to read its answer, one error type with
// one user text per error. Documents, media and the updater build their own
// requests on the same HttpClient.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/http_client.hpp"

namespace dlx {

struct ApiContext {
  HttpClientPtr http;
  std::string server;                // base URL without a trailing "/"
  std::optional<std::string> token;  // bearer token, absent before sign-in
};

struct ApiError {
  struct Network {
    std::string text;
  };
  struct SessionEnded {};
  struct Server {
    std::string code;
    std::string message;
  };
  std::variant<Network, SessionEnded, Server> value;

  ApiError(Network v) : value(std::move(v)) {}
  ApiError(SessionEnded v) : value(v) {}
  ApiError(Server v) : value(std::move(v)) {}

  template <typename T>
  bool is() const { return std::holds_alternative<T>(value); }
  template <typename T>
  const T& get() const { return std::get<T>(value); }
};

using ApiResult = std::expected<nlohmann::json, ApiError>;

// GET "{server}/desk/v1/{path}"; the path (with any query) is used as given:
// callers percent-encode what they place in it (url_encode_component).
boost::asio::awaitable<ApiResult> api_get(ApiContext ctx, std::string path, int timeout_secs);
// POST with the compact JSON text of `body` as application/json.
boost::asio::awaitable<ApiResult> api_post(ApiContext ctx, std::string path, nlohmann::json body, int timeout_secs);

ApiResult api_read_response(const HttpResult& result);
std::string api_error_text(const ApiError& error);
// "timed out", "no connection", or the client's text cut to 120 characters.
std::string error_chain_text(const HttpError& error);

// Percent-encodes every byte but ASCII letters, digits and "-._~", with
// upper-case hex: for any value placed in a query string or path segment.
std::string url_encode_component(std::string_view text);

// application/x-www-form-urlencoded: names and values byte by byte, ASCII
// letters, digits and "*-._" kept, a blank as "+", pairs joined by "&".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace dlx
