// A real application state for tests that talk to our desk server: the
// given store, an HTTP client verifying against the given pin store, and
// the given executor and shell fakes. Signed out, unlocked unless asked.
#pragma once
#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>
#include <filesystem>

#include "api/http_client.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "tls/tls.hpp"

namespace dlx::test {

inline AppStatePtr make_test_app_state(Store store, PinStorePtr pins, const std::filesystem::path& media_dir,
                                       boost::asio::any_io_executor executor, EventSink& events,
                                       CredentialStore& credentials, bool pin_locked = false) {
  auto http = HttpClient::create({.tls = tls_client_config(pins)}, executor);
  if (!http) {
    ADD_FAILURE() << "HttpClient::create: " << http.error();
    return nullptr;
  }
  return make_app_state(AppState::Parts{
      .db = std::move(store),
      .http = *http,
      .pins = std::move(pins),
      .media_dir = media_dir,
      .session = std::nullopt,
      .status = Status{.state = "signed_out"},
      .pin_locked = pin_locked,
      .executor = std::move(executor),
      .events = events,
      .credentials = credentials,
  });
}

}  // namespace dlx::test
