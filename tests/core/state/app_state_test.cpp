/*
 * Checks the operations that share one application state: counting the outbox, refreshing the
 * status, signing out, storing the session and saving TLS pins. A test that needs the state builds
 * its own TestState, arranges the database, credential store or event sink, calls the operation,
 * and then looks at the record in memory and at what was stored or emitted. Failures are set up
 * through the same helpers, to show which part of an operation must still take effect. One test
 * runs the operations on four threads at once.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/printers.hpp"
#include "state/test_state.hpp"

namespace dlx {
namespace {

const char* kEnded = "Your session has ended. Please sign in again.";

void add_outbox(TestState& t, const std::vector<std::string>& states) {
  static int n = 0;
  for (const auto& state : states) {
    // The counter is static, so op_uuid stays distinct across repeated calls on the same state
    // too.
    ++n;
    t.exec("INSERT INTO _outbox(op_uuid, action, body, state, created_at, updated_at) VALUES ('op-" +
           std::to_string(n) + "', 'a', '{}', '" + state + "', 1, 1)");
  }
}

// Reads six fields by key, so their order in the payload does not matter; seq is not among them.
Status parse_status(const std::string& payload) {
  auto j = nlohmann::json::parse(payload);
  return Status{j["state"], j["message"], j["server"], j["last_sync"], j["pending"], j["attention"]};
}

// Fails the test when an event is emitted while the caller holds a lock of the state.
void expect_no_lock_held_on_emit(TestState& t) {
  AppState* st = t.st.get();
  t.events.set_on_emit([st](const RecordedEvent& e) {
    // Trying the lock turns a held one into a failed check, where waiting could hang. The checks
    // run only when an event is emitted, so the callers also count events.
    EXPECT_TRUE(st->db.try_lock()) << e.event << " emitted under the db lock";
    EXPECT_TRUE(st->status.try_lock()) << e.event << " emitted under the status lock";
    EXPECT_TRUE(st->session.try_lock()) << e.event << " emitted under the session lock";
    std::unique_lock pins(st->pins->mutex, std::try_to_lock);
    EXPECT_TRUE(pins.owns_lock()) << e.event << " emitted under the pin-store lock";
  });
}

TEST(OutboxCounts, PendingAndSendingAgainstTheRest) {
  struct Case {
    std::vector<std::string> states;
    OutboxCounts expected;
  };
  // Rows in pending or sending count as pending, and those in another state as attention. In the
  // second case 2 pending and 1 sending make 3, and the rejected row makes 1.
  std::vector<Case> cases{
      {{}, {0, 0}},
      {{"pending", "pending", "sending", "rejected"}, {3, 1}},
      {{"rejected", "conflict", "failed"}, {0, 3}},
      {{"Pending", "pending "}, {0, 2}},  // states compare exactly
  };
  for (const auto& c : cases) {
    TestState t;
    add_outbox(t, c.states);
    OutboxCounts got = outbox_counts(*t.st);
    EXPECT_EQ(got.pending, c.expected.pending) << ::testing::PrintToString(c.states);
    EXPECT_EQ(got.attention, c.expected.attention) << ::testing::PrintToString(c.states);
  }
}

TEST(OutboxCounts, UnreadableOutboxCountsZero) {
  TestState t;
  // The row is there before the table is dropped, so the zeros can't come from an empty outbox:
  // the failed query itself has to yield them.
  add_outbox(t, {"pending"});
  t.exec("DROP TABLE _outbox");
  OutboxCounts got = outbox_counts(*t.st);
  EXPECT_EQ(got.pending, 0);
  EXPECT_EQ(got.attention, 0);
}

TEST(RefreshStatus, ChangesOnlyTheCountsAndEmitsOnce) {
  // The counts of 9 and 9 have to be replaced, not added to: two pending, one sending and one
  // rejected row give 3 and 1.
  TestState t(Status{"online", "all good", "https://desk.example.test", 1234, 9, 9});
  add_outbox(t, {"pending", "pending", "sending", "rejected"});
  expect_no_lock_held_on_emit(t);
  refresh_status(*t.st);
  Status expected{"online", "all good", "https://desk.example.test", 1234, 3, 1};
  const Status now = t.st->status.copy();
  EXPECT_EQ(now, expected);
  ASSERT_EQ(t.events.events().size(), 1u);
  EXPECT_EQ(t.events.events()[0].event, "status");
  // The record taken for the event is the one in force, version number and all.
  EXPECT_EQ(t.events.events()[0].payload, status_to_json(now));
  EXPECT_EQ(now.seq, 1u);
}

TEST(RefreshStatus, AFailingEventSinkStillUpdatesTheRecord) {
  TestState t(Status{"online", "", "s", 1, 0, 0});
  add_outbox(t, {"pending"});
  t.events.set_failure("no web view");
  refresh_status(*t.st);
  EXPECT_EQ(t.st->status.copy().pending, 1);
  // The failed emit counts as an attempt: the event was tried once, and its failure did not undo
  // the new count.
  EXPECT_EQ(t.events.attempts(), 1u);
}

TEST(Events, TablesChangedKeepsOrderAndRepeats) {
  RecordingEventSink events;
  struct Case {
    std::vector<std::string> keys;
    std::string payload;
  };
  // The payload is a JSON array of the keys as given, neither sorted nor freed of repeats, and a
  // quote inside a key has to be escaped.
  for (const auto& c : std::vector<Case>{
           {{}, "[]"},
           {{"rooms"}, R"(["rooms"])"},
           {{"rooms", "guests", "rooms"}, R"(["rooms","guests","rooms"])"},
           {{"a\"b"}, R"(["a\"b"])"},
       }) {
    events.clear();
    ASSERT_TRUE(emit_tables_changed(events, c.keys));
    ASSERT_EQ(events.events().size(), 1u);
    EXPECT_EQ(events.events()[0], (RecordedEvent{"tables-changed", c.payload}));
  }
}

TEST(Events, EmitErrorsAreReturned) {
  RecordingEventSink events;
  events.set_failure("gone");
  auto status = emit_status(events, Status{});
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "gone");
  std::vector<std::string> keys{"x"};
  EXPECT_FALSE(emit_tables_changed(events, keys));
}

TEST(SignOut, EndsTheSessionKeepsServerAndIsRepeatable) {
  TestState t(Status{"online", "", "https://desk.example.test", 555, 0, 0},
              Session{"https://desk.example.test", "tok", "north", 7});
  add_outbox(t, {"pending", "rejected"});
  t.credentials.put(credential_service, "session", session_to_json(*t.st->session.copy()));
  t.credentials.put(credential_service, "db-key", "key");
  expect_no_lock_held_on_emit(t);

  // The status starts with counts of 0 and 0 but ends with 1 and 1, so signing out also takes them
  // anew from the outbox. The server and the last sync, 555, carry over.
  Status expected{"signed_out", kEnded, "https://desk.example.test", 555, 1, 1};
  // The second round signs out with no session left. It has to leave the same status and emit it
  // once more, hence round + 1 payloads.
  for (int round = 0; round < 2; ++round) {
    sign_out(*t.st, kEnded);
    EXPECT_FALSE(t.st->session.copy().has_value());
    EXPECT_FALSE(t.credentials.get(credential_service, "session").has_value());
    EXPECT_EQ(t.st->status.copy(), expected);
    auto payloads = t.events.payloads("status");
    ASSERT_EQ(payloads.size(), static_cast<std::size_t>(round + 1));
    EXPECT_EQ(parse_status(payloads.back()), expected);
  }
  EXPECT_EQ(t.credentials.get(credential_service, "db-key"), "key") << "only the session entry goes";
  // The store's data stay readable.
  EXPECT_EQ(outbox_counts(*t.st).pending, 1);
}

TEST(SignOut, ACredentialStoreThatFailsDoesNotStopIt) {
  TestState t(Status{"online", "", "s", 0, 0, 0}, Session{"s", "t", "d", 1});
  // Only the removal of the stored entry fails; the session still has to leave memory, and the new
  // status has to go out.
  t.credentials.fail_removes("The Secret Service is not available.");
  sign_out(*t.st, "");
  EXPECT_FALSE(t.st->session.copy().has_value());
  EXPECT_EQ(t.st->status.copy().state, "signed_out");
  EXPECT_EQ(t.st->status.copy().message, "");
  EXPECT_EQ(t.events.count("status"), 1u);
}

TEST(StoreSession, TrueOnlyWhenTheEntryReadsBackEqual) {
  const Session session{"https://desk.example.test", "tok-2", "", 99};
  const std::string text = session_to_json(session);
  struct Case {
    std::string name;
    std::function<void(MemoryCredentialStore&)> arrange;
    bool stored;
  };
  // The cases after the first each break one step of write, read back and compare. The added space
  // leaves the JSON value the same, so that case demands a comparison of the text itself; the last
  // one reads back a well-formed but different session.
  std::vector<Case> cases{
      {"works", [](auto&) {}, true},
      {"write_refused", [](auto& c) { c.fail_writes("locked collection"); }, false},
      {"read_refused", [](auto& c) { c.fail_reads("locked collection"); }, false},
      {"write_accepted_but_not_kept", [](auto& c) { c.forget_writes(true); }, false},
      {"reads_back_other_text", [&](auto& c) { c.answer_reads_with(text + " "); }, false},
      {"reads_back_old_session", [](auto& c) { c.answer_reads_with(R"(["s","t","d",1])"); }, false},
  };
  for (const auto& c : cases) {
    TestState t;
    c.arrange(t.credentials);
    EXPECT_EQ(store_session(*t.st, session), c.stored) << c.name;
    EXPECT_EQ(t.st->session.copy(), session) << c.name << ": in force for this run either way";
  }
}

TEST(StoreSession, ReplacesTheSessionInForce) {
  TestState t(Status{}, Session{"old", "t", "d", 1});
  ASSERT_TRUE(store_session(*t.st, Session{"new", "t2", "d2", 2}));
  EXPECT_EQ(t.st->session.copy()->server, "new");
  EXPECT_EQ(parse_session(*t.credentials.get(credential_service, "session")), (Session{"new", "t2", "d2", 2}));
  EXPECT_EQ(t.events.attempts(), 0u) << "storing the session emits nothing";
}

// Gives nullopt when the key was never written, which is not the same as a stored {}.
std::optional<std::string> stored_pins(TestState& t) {
  return t.st->db.with([](Store& db) { return meta_get(db, "tls_pins"); });
}

TEST(SaveTlsPins, WritesOnlyWhenChanged) {
  TestState t;
  // Saving pins would not produce this text, so finding it again proves that nothing was written.
  t.exec("INSERT INTO _meta(k, v) VALUES ('tls_pins', 'sentinel')");
  save_tls_pins(*t.st);
  EXPECT_EQ(stored_pins(t), "sentinel") << "unchanged pins are not written";

  t.st->pins->dirty = true;
  save_tls_pins(*t.st);
  EXPECT_EQ(stored_pins(t), "{}") << "an empty but changed store writes {}";
  EXPECT_FALSE(t.st->pins->dirty);
}

TEST(SaveTlsPins, WritesEveryPinAsAJsonObjectOfStrings) {
  TestState t;
  const std::string a(64, 'a'), b(64, 'b');
  {
    std::lock_guard lock(t.st->pins->mutex);
    t.st->pins->pins = {{"desk.example.test", a}, {"192.0.2.7", b}, {"::1", a}};
    // These two are filled so that the comparison at the end fails if either gets into the saved
    // pins.
    t.st->pins->seen = {{"other.test", b}};
    t.st->pins->tofu_hosts = {"sip.example.test"};
    t.st->pins->dirty = true;
  }
  save_tls_pins(*t.st);
  auto text = stored_pins(t);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find(' '), std::string::npos) << "compact";
  auto j = nlohmann::json::parse(*text);
  EXPECT_EQ(j, (nlohmann::json{{"desk.example.test", a}, {"192.0.2.7", b}, {"::1", a}}));
}

// Kept apart, so that the next start still tells the two kinds apart.
TEST(SaveTlsPins, FirstUsePinsGoToTheirOwnValue) {
  TestState t;
  const std::string a(64, 'a'), b(64, 'b');
  auto meta = [&](const char* key) { return t.st->db.with([&](Store& db) { return meta_get(db, key); }); };
  {
    std::lock_guard lock(t.st->pins->mutex);
    t.st->pins->pins = {{"desk.example.test", a}};
    t.st->pins->dirty = true;
  }
  save_tls_pins(*t.st);
  // An empty map of first-use pins leaves its key absent, unlike tls_pins, which gets {} when the
  // store is empty but changed.
  EXPECT_EQ(meta("tls_first_use_pins"), std::nullopt) << "not written while there is none";
  {
    std::lock_guard lock(t.st->pins->mutex);
    t.st->pins->first_use_pins = {{"sip.example.test", b}};
    // One flag serves both maps and the save above cleared it, so the new first-use pin has to set
    // it again.
    t.st->pins->dirty = true;
  }
  save_tls_pins(*t.st);
  EXPECT_EQ(meta("tls_pins"), R"({"desk.example.test":")" + a + "\"}");
  EXPECT_EQ(meta("tls_first_use_pins"), R"({"sip.example.test":")" + b + "\"}");
}

TEST(SaveTlsPins, AFailedWriteIsRetriedOnTheNextCall) {
  TestState t;
  {
    std::lock_guard lock(t.st->pins->mutex);
    t.st->pins->pins = {{"desk.example.test", std::string(64, 'c')}};
    t.st->pins->dirty = true;
  }
  // SQLite now refuses writes while reads go on working, so the save fails. The flag must survive
  // that: the second save below has nothing else to tell it that a pin is waiting.
  t.exec("PRAGMA query_only = 1");
  save_tls_pins(*t.st);
  EXPECT_TRUE(t.st->pins->dirty) << "still to be written";
  t.exec("PRAGMA query_only = 0");
  EXPECT_EQ(stored_pins(t), std::nullopt);

  save_tls_pins(*t.st);  // no new pin in between
  EXPECT_EQ(stored_pins(t), R"({"desk.example.test":")" + std::string(64, 'c') + "\"}");
  EXPECT_FALSE(t.st->pins->dirty);
}

TEST(TlsPinsText, ReadsOnlyObjectsOfStrings) {
  using Pins = std::map<std::string, std::string>;
  struct Case {
    std::string text;
    Pins expected;
  };
  // Reading is all or nothing: the number under b.test also discards the valid a.test. Of a
  // repeated key the later value wins. Text after the object, or a byte that is not UTF-8, voids
  // the whole input.
  for (const auto& c : std::vector<Case>{
           {"{}", {}},
           {R"({"a.test":"aa","b.test":"bb"})", {{"a.test", "aa"}, {"b.test", "bb"}}},
           {R"({"a.test":"first","a.test":"later"})", {{"a.test", "later"}}},
           {R"( {"a.test" : "aa"} )", {{"a.test", "aa"}}},
           {R"({"a.test":"aa","b.test":1})", {}},
           {R"({"a.test":null})", {}},
           {R"(["a.test","aa"])", {}},
           {R"("a.test")", {}},
           {R"({"a.test":"aa"} x)", {}},
           {"", {}},
           {"{\"a.test\":\"\xff\"}", {}},
       }) {
    EXPECT_EQ(parse_tls_pins(c.text), c.expected) << c.text;
  }
  // The brackets and colons in the key and the backslash in the value make the round trip cover
  // escaping too.
  Pins pins{{"desk.example.test", std::string(64, 'e')}, {"[::1]", "x\\"}};
  EXPECT_EQ(parse_tls_pins(tls_pins_json(pins)), pins) << "what is saved reads back";
}

TEST(Concurrency, SharedOperationsFromManyThreadsNeitherDeadlockNorLoseCounts) {
  TestState t(Status{"online", "", "s", 0, 0, 0});
  add_outbox(t, {"pending", "rejected"});
  std::vector<std::future<void>> workers;
  for (int w = 0; w < 4; ++w) {
    workers.push_back(std::async(std::launch::async, [&t, w] {
      for (int i = 0; i < 200; ++i) {
        // Worker w starts at case w and moves on by one each turn, so the four begin with
        // different operations, and each worker runs every case 40 times (200 / 5).
        switch ((w + i) % 5) {
          case 0: refresh_status(*t.st); break;
          case 1: sign_out(*t.st, "bye"); break;
          case 2: (void)store_session(*t.st, Session{"s", "t" + std::to_string(i), "d", w}); break;
          case 3: {
            std::lock_guard lock(t.st->pins->mutex);
            // One key per worker, h0 to h3, set again on each pass; these are the 4 pins expected
            // at the end.
            t.st->pins->pins["h" + std::to_string(w)] = std::string(64, 'f');
            t.st->pins->dirty = true;
            break;
          }
          case 4: save_tls_pins(*t.st); break;
        }
      }
    }));
  }
  for (auto& w : workers) ASSERT_EQ(w.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "deadlock";
  save_tls_pins(*t.st);
  EXPECT_EQ(parse_tls_pins(stored_pins(t).value_or("")).size(), 4u) << "every pin reached the store";
  Status last = t.st->status.copy();
  // No worker changes the outbox, so whichever of refresh_status and sign_out came last, its one
  // pending and one rejected row have to show. The status began with 0 and 0.
  EXPECT_EQ(last.pending, 1);
  EXPECT_EQ(last.attention, 1);
}

TEST(AppStateFields, StartAsStartUpGivesThem) {
  // The status handed in has to come through as given, while the relay slot is empty, pin_locked
  // is false and the media folder lies inside the test's own folder.
  TestState t(Status{"connecting", "", "https://desk.example.test", 17, 0, 0},
              Session{"https://desk.example.test", "t", "", 3});
  EXPECT_FALSE(t.st->relay.running.has_value());
  EXPECT_FALSE(t.st->pin_locked.copy());
  EXPECT_FALSE(t.st->wake.try_take()) << "no stored permit at start";
  EXPECT_EQ(t.st->status.copy().state, "connecting");
  EXPECT_EQ(t.st->media_dir, t.folder.path() / "media");
}

}  // namespace
}  // namespace dlx
