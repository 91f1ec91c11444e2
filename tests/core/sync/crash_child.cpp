// A sync engine in a process of its own, for the crash-safety test: it opens
// the store, signs in with the given token and syncs until it is killed.
#include <unistd.h>

#include <boost/asio/thread_pool.hpp>
#include <cstdio>
#include <filesystem>

#include "api/http_client.hpp"
#include "db/store.hpp"
#include "state/app_state.hpp"
#include "support/fakes.hpp"
#include "sync/sync.hpp"
#include "tls/tls.hpp"

using namespace dlx;

// Wires a store, an HTTP client and in-memory shell fakes into an application state, starts the
// sync task on a two-thread pool and parks the main thread. Once syncing has begun there is no
// orderly way out: a signal ends the process, no destructor runs, and only what the store has
// committed remains for the next process.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: sync_crash_child STORE KEY SERVER TOKEN\n");
    return 2;
  }
  std::filesystem::path store_path = argv[1];
  auto store = open_store(store_path, argv[2]);
  if (!store) {
    std::fprintf(stderr, "open_store: %s\n", store->handle() ? "" : store.error().message.c_str());
    return 1;
  }
  boost::asio::thread_pool pool(2);
  RecordingEventSink events;
  MemoryCredentialStore credentials;
  // One pin store is shared by the TLS configuration and the application state.
  auto pins = std::make_shared<PinStore>();
  auto http = HttpClient::create({.tls = tls_client_config(pins)}, pool.get_executor());
  if (!http) return 1;
  Session session{argv[3], argv[4], "hotel", 7};
  auto st = make_app_state(AppState::Parts{.db = std::move(*store),
                                           .http = *http,
                                           .pins = pins,
                                           .media_dir = store_path.parent_path() / "media",
                                           .session = session,
                                           .status = Status{.state = "connecting"},
                                           .pin_locked = false,
                                           .executor = pool.get_executor(),
                                           .events = events,
                                           .credentials = credentials});
  start_sync_task(st);
  // pause returns after a handled signal, hence the loop. Leaving main would destroy the pool, the
  // event sink and the credentials while the sync task still uses them.
  for (;;) pause();
}
