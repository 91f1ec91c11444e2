// The PIN lock over the real store: the hash, the failure counter, the
// lock flag and its events, through the commands as the page calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "pin/pin.hpp"
#include "signin/signin_fixture.hpp"

namespace dlx::test {
namespace {

// The helpers go through the commands, so the tests see the answers the page would get. An ASSERT
// inside a helper ends that helper, not the test that called it.
class Pin : public SigninFixture {
 protected:
  // Passes no `current`, so it works for a first PIN; with one already stored, the command refuses
  // and the assertion fails.
  void set_pin(const std::string& pin) { ASSERT_TRUE(ok("pin_set", {{"pin", pin}}).is_null()); }
  // Needs a stored PIN, because `pin_lock` answers false without one.
  void lock() { ASSERT_EQ(ok("pin_lock"), true); }
  // Folds the answer into one string: "ok" for success, otherwise the error text, such as
  // "wrong:4".
  std::string unlock(const std::string& pin) {
    Answer a = call("pin_unlock", {{"pin", pin}});
    return a.kind == Answer::Kind::error ? a.text : "ok";
  }
  json status() { return ok("pin_status"); }
  // Makes one `_meta` write fail with a store error.
  void fail_meta_writes(const std::string& when) {
    // `when` is an SQL condition on the new row, with `NEW.k` as the key and `NEW.v` as the value.
    // The trigger stays until the test drops it, and a second one cannot be created under the same
    // name before that.
    exec("CREATE TRIGGER fail_write BEFORE INSERT ON _meta WHEN " + when +
         " BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  }
};

// The derived key checked with the openssl tool's own PBKDF2.
std::string openssl_pbkdf2(const std::string& pin, const std::string& salt_hex) {
  // Asks for a 32-byte key after 210000 rounds of SHA-256, the salt being given in hex. If the
  // tool fails, its output is empty and the comparison with the stored key fails.
  std::string cmd = "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:" + pin + " -kdfopt hexsalt:" +
                    salt_hex + " -kdfopt iter:210000 PBKDF2 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  // The tool prints upper-case pairs with colons between them, so `A1:B2` and a newline become
  // `a1b2`, the form the store uses.
  std::string hex;
  for (char c : out)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  return hex;
}

TEST_F(Pin, SetStoresASaltedHashAndLeavesTheLockOff) {
  // No PIN yet: `current` is ignored, whatever it holds.
  ASSERT_TRUE(ok("pin_set", {{"pin", "4321"}, {"current", "nonsense"}}).is_null());
  auto hash = meta("pin_hash");
  ASSERT_TRUE(hash);
  // 32 hex digits for a 16-byte salt, one colon and 64 hex digits for a 32-byte key make 97.
  ASSERT_EQ(hash->size(), 97u);
  EXPECT_TRUE(is_lower_hex(hash->substr(0, 32), 32));
  EXPECT_EQ((*hash)[32], ':');
  EXPECT_TRUE(is_lower_hex(hash->substr(33), 64));
  EXPECT_EQ(openssl_pbkdf2("4321", hash->substr(0, 32)), hash->substr(33));
  EXPECT_EQ(meta("pin_fails"), "0");
  // Setting a PIN announces the lock as off, exactly once.
  EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{"false"});
  EXPECT_FALSE(st_->pin_locked.copy());
  EXPECT_EQ(status(), json::parse(R"({"fails":0,"lock_minutes":5,"locked":false,"max_fails":5,"set":true,"too_many":false})"));

  // Replacing it needs the current PIN; the new hash has a new salt.
  EXPECT_EQ(error("pin_set", {{"pin", "5555"}}), "The current PIN is not right.");
  EXPECT_EQ(error("pin_set", {{"pin", "5555"}, {"current", nullptr}}), "The current PIN is not right.");
  EXPECT_EQ(error("pin_set", {{"pin", "5555"}, {"current", "0000"}}), "The current PIN is not right.");
  // A missing, null or wrong `current` must leave the stored salt and key untouched.
  EXPECT_EQ(meta("pin_hash"), hash);
  ASSERT_TRUE(ok("pin_set", {{"pin", "5555"}, {"current", "4321"}}).is_null());
  auto replaced = meta("pin_hash");
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced->substr(0, 32), hash->substr(0, 32));
  EXPECT_EQ(openssl_pbkdf2("5555", replaced->substr(0, 32)), replaced->substr(33));
}

TEST_F(Pin, OnlyFourToEightAsciiDigitsAreAPin) {
  set_pin("1234");
  const auto hash = meta("pin_hash");
  // Characters and bytes both mislead here: the four Arabic-Indic digits take 8 bytes in UTF-8, a
  // length that would pass, and the four full-width ones take 12. The last entry has four good
  // digits and a newline, which must not be trimmed away.
  for (const std::string bad : {"", "123", "123456789", "12a4", "12 34", "١٢٣٤", "１２３４", "1234\n"}) {
    SCOPED_TRACE(bad);
    // The rule comes before the current PIN is looked at.
    EXPECT_EQ(error("pin_set", {{"pin", bad}, {"current", "9999"}}), "A PIN is 4 to 8 digits.");
  }
  EXPECT_EQ(meta("pin_hash"), hash);
  // The PINs form a chain: 1234 is replaced by 0000, and 0000 by 12345678, so each pass depends on
  // the one before.
  for (const std::string good : {"0000", "12345678"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(ok("pin_set", {{"pin", good}, {"current", good == "0000" ? "1234" : "0000"}}).is_null());
  }
}

TEST_F(Pin, ClearNeedsTheRightPinAndKeepsTheMinutes) {
  // With no PIN stored, clearing is refused with the same text as a wrong PIN.
  EXPECT_EQ(error("pin_clear", {{"current", "1234"}}), "The current PIN is not right.");
  set_pin("1234");
  ASSERT_TRUE(ok("pin_minutes", {{"minutes", 12}}).is_null());
  EXPECT_EQ(error("pin_clear", {{"current", "4321"}}), "The current PIN is not right.");
  EXPECT_TRUE(meta("pin_hash"));
  events_.clear();
  EXPECT_TRUE(ok("pin_clear", {{"current", "1234"}}).is_null());
  // Comparing all of `_meta` shows that both the hash and the failure count are gone, with the
  // minutes left.
  EXPECT_EQ(all_meta(), (json{{"pin_lock_minutes", "12"}}));
  EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{"false"});
  EXPECT_EQ(ok("pin_lock"), false);
}

TEST_F(Pin, WrongCurrentPinsNeverCountTowardsTheFive) {
  set_pin("1234");
  // Six rounds make twelve wrong entries, well past five. The first wrong unlock afterwards still
  // answers "wrong:4", so unlock attempts alone use up the allowance.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(error("pin_set", {{"pin", "5678"}, {"current", "0000"}}), "The current PIN is not right.");
    EXPECT_EQ(error("pin_clear", {{"current", "0000"}}), "The current PIN is not right.");
  }
  EXPECT_EQ(meta("pin_fails"), "0");
  lock();
  EXPECT_EQ(unlock("0000"), "wrong:4");
}

TEST_F(Pin, LockNeedsAPinAndAnnouncesItselfEveryTime) {
  EXPECT_EQ(ok("pin_lock"), false);
  EXPECT_TRUE(events_.events().empty());
  EXPECT_FALSE(st_->pin_locked.copy());
  // `outbox_list` is a gated command and serves here as the probe for the lock.
  EXPECT_NE(call("outbox_list").text, "locked");

  set_pin("1234");
  events_.clear();
  // The second call finds the flag already on and still emits, hence two "true" events.
  EXPECT_EQ(ok("pin_lock"), true);
  EXPECT_EQ(ok("pin_lock"), true);
  EXPECT_EQ(events_.payloads("lock"), (std::vector<std::string>{"true", "true"}));
  EXPECT_EQ(status()["locked"], true);
  EXPECT_EQ(call("outbox_list").text, "locked");
}

TEST_F(Pin, UnlockWhileUnlockedLooksAtNothing) {
  set_pin("1234");
  // A count of 2 tells the outcomes apart: a checked wrong PIN would make it 3, and an accepted
  // one would reset it to 0.
  set_meta("pin_fails", "2");
  events_.clear();
  EXPECT_EQ(unlock("0000"), "ok");
  EXPECT_EQ(unlock("not a pin"), "ok");
  EXPECT_EQ(meta("pin_fails"), "2");
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(Pin, FiveWrongPinsEndInTooManyEvenForTheRightOne) {
  set_pin("2580");
  lock();
  events_.clear();
  // The number is what remains of five: 5 - 1 = 4 after the first miss. The fifth leaves none and
  // answers "too_many" instead of "wrong:0".
  for (const std::string expected : {"wrong:4", "wrong:3", "wrong:2", "wrong:1", "too_many"})
    EXPECT_EQ(unlock("0000"), expected);
  EXPECT_EQ(meta("pin_fails"), "5");
  EXPECT_EQ(unlock("2580"), "too_many");
  EXPECT_EQ(unlock("0000"), "too_many");
  EXPECT_EQ(meta("pin_fails"), "5");  // past five nothing is verified or written
  EXPECT_TRUE(st_->pin_locked.copy());
  // Failed attempts do not change the lock, so they emit nothing.
  EXPECT_TRUE(events_.events().empty());
  EXPECT_EQ(status(), json::parse(R"({"fails":5,"lock_minutes":5,"locked":true,"max_fails":5,"set":true,"too_many":true})"));

  // A restart keeps the lock on and the count where it was.
  restart();
  EXPECT_TRUE(st_->pin_locked.copy());
  EXPECT_EQ(call("query", {{"key", "rooms"}, {"spec", json::object()}}).text, "locked");
  EXPECT_EQ(unlock("2580"), "too_many");
}

TEST_F(Pin, ARestartWhileLockedStartsLocked) {
  set_pin("2580");
  lock();
  EXPECT_EQ(unlock("1111"), "wrong:4");
  restart();
  EXPECT_EQ(status()["locked"], true);
  // The count goes on across the restart: one miss before and one after leave 5 - 2 = 3.
  EXPECT_EQ(unlock("1111"), "wrong:3");
  events_.clear();
  EXPECT_EQ(unlock("2580"), "ok");
  EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{"false"});
  // Without a PIN a restart starts unlocked.
  ASSERT_TRUE(ok("pin_clear", {{"current", "2580"}}).is_null());
  restart();
  EXPECT_FALSE(st_->pin_locked.copy());
}

TEST_F(Pin, TheRightPinAfterThreeWrongOnesUnlocksAndResetsTheCount) {
  set_pin("8642");
  lock();
  for (int i = 0; i < 3; ++i) unlock("1111");
  EXPECT_EQ(meta("pin_fails"), "3");
  events_.clear();
  EXPECT_EQ(unlock("8642"), "ok");
  EXPECT_FALSE(st_->pin_locked.copy());
  EXPECT_EQ(meta("pin_fails"), "0");
  EXPECT_EQ(events_.payloads("lock"), std::vector<std::string>{"false"});
  lock();
  // Without the reset this would be the fourth miss and answer "wrong:1".
  EXPECT_EQ(unlock("1111"), "wrong:4");
}

TEST_F(Pin, MinutesAreClampedAndReportedAsStored) {
  // With nothing stored, the default of 5 minutes is reported.
  EXPECT_EQ(status()["lock_minutes"], 5);
  struct Case {
    std::int64_t given, stored;
  };
  // The range is 1 to 240, both ends included: 0 and -5 become 1, and 1000 becomes 240.
  for (const auto& c : std::vector<Case>{{0, 1}, {1000, 240}, {-5, 1}, {10, 10}, {240, 240}, {1, 1}}) {
    SCOPED_TRACE(c.given);
    ASSERT_TRUE(ok("pin_minutes", {{"minutes", c.given}}).is_null());
    EXPECT_EQ(meta("pin_lock_minutes"), std::to_string(c.stored));
    EXPECT_EQ(status()["lock_minutes"], c.stored);
  }
  // A stored value is reported as it stands, not clamped.
  set_meta("pin_lock_minutes", "999");
  EXPECT_EQ(status()["lock_minutes"], 999);
  // A fraction is refused, not rounded.
  EXPECT_NE(call("pin_minutes", {{"minutes", 2.5}}).text.find("invalid args `minutes`"), std::string::npos);
}

TEST_F(Pin, StoredNumbersAreReadStrictly) {
  struct Case {
    std::string text;
    std::int64_t fails;
  };
  // A negative count reads as 0: the count kept in memory (0 here) is the larger.
  const std::vector<Case> cases = {{"3", 3},     {"+3", 3},  {"-2", 0}, {"abc", 0}, {" 3", 0}, {"3 ", 0},
                                   {"3.0", 0},   {"", 0},    {"+", 0},   {"+-3", 0}, {"7", 7},
                                   {"99999999999999999999", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    set_meta("pin_fails", c.text);
    json s = status();
    EXPECT_EQ(s["fails"], c.fails);
    EXPECT_EQ(s["too_many"], c.fails >= 5);
    set_meta("pin_lock_minutes", c.text);
    // The same text is tried as minutes. There -2 is reported as it stands, since no second count
    // competes with it. The other cases expecting 0 failures are invalid texts, so they expect the
    // default of 5.
    EXPECT_EQ(status()["lock_minutes"], c.text == "-2" ? -2 : c.fails == 0 ? 5 : c.fails);
  }
}

TEST_F(Pin, AMalformedHashMatchesNothing) {
  const Bytes salt(16, 0x11);
  // The key really belongs to "1234", so it is the shape of the values built from it below that
  // keeps them from matching.
  const std::string key = hex_encode(pin_derive("1234", salt));
  const std::vector<std::string> malformed = {
      "no colon at all",
      hex_encode(salt) + key,            // no ':'
      hex_encode(salt) + ":" + key + "0",  // odd length
      hex_encode(salt) + ":" + key.substr(0, 62),  // 31 bytes
      hex_encode(salt) + ":" + key + "00",  // 33 bytes
      "zz:" + key,                         // not hexadecimal
      ":",
  };
  for (const auto& value : malformed) {
    SCOPED_TRACE(value);
    st_->db.with([&](Store& db) {
      ASSERT_TRUE(meta_set(db, "pin_hash", value));
      EXPECT_FALSE(pin_verify(db, "1234"));
    });
  }
  // The well-formed value matches exactly its PIN; upper-case hex decodes too.
  st_->db.with([&](Store& db) {
    ASSERT_TRUE(meta_set(db, "pin_hash", hex_encode(salt) + ":" + key));
    EXPECT_TRUE(pin_verify(db, "1234"));
    EXPECT_FALSE(pin_verify(db, "1235"));
    EXPECT_FALSE(pin_verify(db, ""));
  });

  // Through the commands, a malformed hash still counts as a PIN being set: changing and clearing
  // are refused, the lock goes on, and attempts are counted. A damaged value must not open the
  // lock.
  set_meta("pin_hash", "no colon at all");
  EXPECT_EQ(error("pin_set", {{"pin", "5678"}, {"current", "1234"}}), "The current PIN is not right.");
  EXPECT_EQ(error("pin_clear", {{"current", "1234"}}), "The current PIN is not right.");
  lock();
  EXPECT_EQ(unlock("1234"), "wrong:4");
}

// A failure to store the reset counter must not leave a new PIN in force
// behind a reported failure.
TEST_F(Pin, SetIsAllOrNothing) {
  // The trigger spares the `pin_hash` row and stops the counter's. A hash missing afterwards
  // therefore shows that the two writes stand or fall together.
  fail_meta_writes("NEW.k='pin_fails'");
  EXPECT_EQ(error("pin_set", {{"pin", "1234"}}), "disk is full");
  EXPECT_FALSE(meta("pin_hash"));
  EXPECT_EQ(ok("pin_lock"), false);
  // Must go before the next `set_pin`, which writes the counter as well.
  exec("DROP TRIGGER fail_write");

  set_pin("1234");
  fail_meta_writes("NEW.k='pin_fails'");
  EXPECT_EQ(error("pin_set", {{"pin", "9876"}, {"current", "1234"}}), "disk is full");
  exec("DROP TRIGGER fail_write");
  // The old PIN is still the one in force.
  EXPECT_EQ(error("pin_set", {{"pin", "5555"}, {"current", "9876"}}), "The current PIN is not right.");
  // Clearing succeeds with 1234, which confirms that the failed change left that PIN in place.
  EXPECT_TRUE(ok("pin_clear", {{"current", "1234"}}).is_null());
}

// A counter that cannot be written must not hand out unlimited guesses.
TEST_F(Pin, ACounterThatCannotBeWrittenStillRunsOut) {
  set_pin("2580");
  lock();
  // Writes of "0" still pass; what fails is storing a raised count.
  fail_meta_writes("NEW.k='pin_fails' AND NEW.v<>'0'");
  for (const std::string expected : {"wrong:4", "wrong:3", "wrong:2", "wrong:1", "too_many"})
    EXPECT_EQ(unlock("0000"), expected);
  EXPECT_EQ(meta("pin_fails"), "0");  // nothing reached the store
  EXPECT_EQ(unlock("2580"), "too_many");
  // The store holds 0 and memory holds 5; the larger is reported.
  EXPECT_EQ(status()["fails"], 5);
  EXPECT_EQ(status()["too_many"], true);

  // The stored count counts too when it is the larger.
  exec("DROP TRIGGER fail_write");
  // With five misses still remembered, the answer would be "too_many" whatever the store said. The
  // count starts afresh so that the stored 4 decides: 4 + 1 = 5 ends the guesses at the first
  // miss.
  reset_pin_fails(st_);
  set_meta("pin_fails", "4");
  lock();
  EXPECT_EQ(unlock("0000"), "too_many");
}

// Attempts made at the same time are counted one after the other.
TEST_F(Pin, ConcurrentWrongPinsAreCountedOneByOne) {
  set_pin("2580");
  lock();
  std::vector<std::future<std::string>> attempts;
  // `std::launch::async` gives each attempt its own thread; the default policy could run them one
  // by one at `get`.
  for (int i = 0; i < 7; ++i)
    attempts.push_back(std::async(std::launch::async, [this] { return unlock("0000"); }));
  // Which thread gets which answer is open, so the answers are compared without order. Two
  // attempts reading the same count would show up as a repeated "wrong:" answer. Of the seven,
  // four count down, the fifth reaches the limit and two come after it.
  std::multiset<std::string> answers;
  for (auto& a : attempts) answers.insert(a.get());
  EXPECT_EQ(answers, (std::multiset<std::string>{"wrong:4", "wrong:3", "wrong:2", "wrong:1", "too_many", "too_many",
                                                 "too_many"}));
  EXPECT_EQ(meta("pin_fails"), "5");
}

// The page hears "lock" only once the store and the flag are free again.
TEST_F(Pin, LockEventsGoOutWithNoLockHeld) {
  std::atomic<int> held{0};
  // Runs during each emit and tries both locks without waiting, so a lock still held is counted
  // instead of hanging the test.
  events_.set_on_emit([&](const RecordedEvent&) {
    if (!st_->db.try_lock()) ++held;
    if (!st_->pin_locked.try_lock()) ++held;
  });
  set_pin("1234");
  lock();
  unlock("1234");
  lock();
  unlock("9999");
  reset_pin_fails(st_);
  ASSERT_TRUE(ok("pin_clear", {{"current", "1234"}}).is_null());
  // The handler refers to `held`, a local of this test, so it is removed before that goes out of
  // scope.
  events_.set_on_emit(nullptr);
  // In order: set, lock, right PIN, lock, reset, clear. The wrong PIN 9999 adds no event, so seven
  // calls give six.
  EXPECT_EQ(events_.payloads("lock"), (std::vector<std::string>{"false", "true", "false", "true", "false", "false"}));
  EXPECT_EQ(held, 0);
}

TEST_F(Pin, EmitFailuresAreIgnored) {
  // From here on emitting fails, yet the commands must still succeed and the flag must still
  // change.
  events_.set_failure("no web view");
  set_pin("1234");
  EXPECT_EQ(ok("pin_lock"), true);
  EXPECT_TRUE(st_->pin_locked.copy());
  EXPECT_EQ(unlock("1234"), "ok");
  EXPECT_FALSE(st_->pin_locked.copy());
}

}  // namespace
}  // namespace dlx::test
