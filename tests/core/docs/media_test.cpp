// Media and meeting rosters against our desk server: the cache that lets
// voicemail play offline and signed out, ID scans that never touch the disk,
// the refusal texts, pruning that stays inside the media folder, and the
// emptying of the cache when the store is wiped.
#include "commands/media.hpp"
#include "docs/docs_fixture.hpp"

namespace dlx::test {
namespace {

class MediaTest : public DocsFixture {
 protected:
  std::filesystem::path media() { return st_->media_dir; }
  nlohmann::json item(const std::string& kind, std::int64_t id) { return {{"kind", kind}, {"id", id}}; }
};

TEST_F(MediaTest, VoicemailIsCachedAndPlaysOfflineAndSignedOut) {
  sign_in();
  std::string first = bytes_of("media_get", item("voicemail", 17));
  EXPECT_TRUE(first.starts_with("RIFF")) << first.substr(0, 8);
  EXPECT_EQ(read_file(media() / "voicemail-17.wav"), first);
  EXPECT_EQ(entries(media()), std::vector<std::string>{"voicemail-17.wav"});  // no temporary file left
  ASSERT_EQ(requests_to("/desk/v1/media/voicemail/17").size(), 1u);

  // Offline, then signed out: the cached bytes, with no request.
  server_.control("clear-log");
  sign_in_offline();
  EXPECT_EQ(bytes_of("media_get", item("voicemail", 17)), first);
  sign_out();
  EXPECT_EQ(bytes_of("media_get", item("voicemail", 17)), first);
  EXPECT_TRUE(server_.requests().empty());

  // Recordings are cached the same way, whatever audio type they come in.
  sign_in();
  script({{"path", "/desk/v1/media/recording/3"}, {"times", 1}, {"content_type", "Audio/Ogg; codecs=opus"},
          {"body", "OggS"}});
  EXPECT_EQ(bytes_of("media_get", item("recording", 3)), "OggS");
  EXPECT_EQ(read_file(media() / "recording-3.wav"), "OggS");
}

// Behind a captive portal a 200 carries the portal's sign-in page: caching
// it would "play" that page from then on, even once the server is fine. A
// real server may send a WAV file as bytes of no stated kind: that plays.
TEST_F(MediaTest, OnlyANonEmptyAnswerThatCanBeMediaIsAcceptedOrCached) {
  struct Case {
    std::string kind;
    std::string content_type;  // "" sends none
    std::string body;
    std::string text;          // "" when it is accepted
  };
  const std::vector<Case> accepted = {
      {"voicemail", "application/octet-stream", "RIFF....WAVEfmt ", ""},
      {"recording", "Application/Octet-Stream; name=\"call.wav\"", "RIFF....WAVEfmt ", ""},
      {"recording", "audio/x-wav", "RIFF....", ""},
      {"voicemail", " AUDIO/WAV; codecs=1", "RIFF....", ""},
      {"recording", "application/octet-stream", "{not json at all", ""},
      {"iddoc", "application/octet-stream", "\x89PNG\r\n", ""},
      {"iddoc", "image/jpeg", "\xFF\xD8\xFF", ""},
  };
  const std::vector<Case> refused = {
      {"voicemail", "application/octet-stream", "  <html>Sign in to the Wi-Fi</html>", "The server did not send a recording."},
      {"recording", "application/octet-stream", R"({"ok":false,"error":"portal"})", "The server did not send a recording."},
      {"voicemail", "application/octet-stream", "", "The server did not send a recording."},
      {"iddoc", "application/octet-stream", "[1,2,3]", "The server did not send an ID scan."},
      {"voicemail", "text/plain", "RIFF....", "The server did not send a recording."},
      {"voicemail", "text/html; charset=utf-8", "<html>Sign in to the Wi-Fi</html>", "The server did not send a recording."},
      {"voicemail", "audio/wav", "", "The server did not send a recording."},
      {"recording", "application/json", R"({"ok":true})", "The server did not send a recording."},
      {"recording", "", "RIFF....", "The server did not send a recording."},
      {"recording", "audiox/wav", "RIFF....", "The server did not send a recording."},
      {"recording", "image/png", "PNG", "The server did not send a recording."},
      {"iddoc", "audio/wav", "RIFF....", "The server did not send an ID scan."},
      {"iddoc", "image/png", "", "The server did not send an ID scan."},
      {"iddoc", "text/html", "<html></html>", "The server did not send an ID scan."},
  };
  sign_in();
  std::int64_t id = 40;
  auto answer_with = [&](const Case& c) {
    nlohmann::json body = {{"path", "/desk/v1/media/" + c.kind + "/" + std::to_string(++id)}, {"times", 1},
                           {"body_base64", base64_encode(as_bytes(c.body))}};
    if (c.content_type.empty()) body["headers"] = {{"Content-Type", ""}};
    else body["content_type"] = c.content_type;
    script(body);
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.kind + " " + c.content_type + " " + c.body);
    answer_with(c);
    EXPECT_EQ(error_of("media_get", item(c.kind, id)), c.text);
  }
  EXPECT_TRUE(entries(media()).empty());
  std::vector<std::string> cached;
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.kind + " " + c.content_type);
    answer_with(c);
    EXPECT_EQ(bytes_of("media_get", item(c.kind, id)), c.body);
    if (c.kind != "iddoc") cached.push_back(c.kind + "-" + std::to_string(id) + ".wav");
  }
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(entries(media()), cached);
  EXPECT_TRUE(json_of("media_prune", nlohmann::json::object()).is_null());
  // The server is fine again: the real message arrives and is cached.
  EXPECT_TRUE(bytes_of("media_get", item("voicemail", 41)).starts_with("RIFF"));
  EXPECT_EQ(entries(media()), std::vector<std::string>{"voicemail-41.wav"});
}

TEST_F(MediaTest, IdScansAreNeverCached) {
  sign_in();
  std::string scan = bytes_of("media_get", item("iddoc", 5));
  EXPECT_TRUE(scan.starts_with("\x89PNG"));
  EXPECT_TRUE(entries(media()).empty());
  sign_in_offline();
  EXPECT_EQ(error_of("media_get", item("iddoc", 5)), "Not on this PC yet \xE2\x80\x94 connect to the server to open it.");
  sign_out();
  EXPECT_EQ(error_of("media_get", item("iddoc", 5)), "Sign in to open this.");
}

TEST_F(MediaTest, RefusalsNameTheProblem) {
  struct Case {
    std::string kind;
    std::int64_t id;
    nlohmann::json script;  // null: the server's own answer
    std::string text;
  };
  const std::vector<Case> cases = {
      {"voicemail", 0, nullptr, "unknown media"},
      {"voicemail", -5, nullptr, "unknown media"},
      {"video", 3, nullptr, "unknown media"},
      {"Voicemail", 3, nullptr, "unknown media"},
      {"iddoc", 0, nullptr, "unknown media"},
      {"voicemail", 404, {{"status", 404}, {"body", {{"ok", false}}}}, "This is no longer on the server."},
      {"voicemail", 500, {{"status", 500}, {"body", "boom"}}, "Server answered 500 Internal Server Error"},
      {"recording", 401, {{"status", 401}, {"body", {{"ok", false}}}}, "Server answered 401 Unauthorized"},
      {"recording", 503, {{"status", 503}, {"body", ""}}, "Server answered 503 Service Unavailable"},
      {"recording", 299, {{"status", 299}, {"content_type", "audio/wav"}, {"body", "odd but fine"}}, ""},
      {"recording", 599, {{"status", 599}, {"body", ""}}, "Server answered 599 <unknown status code>"},
  };
  Session s = sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + std::to_string(c.id));
    if (!c.script.is_null()) {
      nlohmann::json script_body = c.script;
      script_body["path"] = "/desk/v1/media/" + c.kind + "/" + std::to_string(c.id);
      script_body["times"] = 1;
      script(script_body);
    }
    Answer a = call("media_get", item(c.kind, c.id));
    if (c.text.empty()) {
      EXPECT_EQ(a.kind, Answer::Kind::bytes) << a.text;
    } else {
      EXPECT_EQ(a.kind, Answer::Kind::error);
      EXPECT_EQ(a.text, c.text);
    }
  }
  // Only the 2xx answer reached the cache; a 401 left the session alone.
  EXPECT_EQ(entries(media()), std::vector<std::string>{"recording-299.wav"});
  EXPECT_EQ(session(), s);
  // The server's own 404 for an item it no longer has.
  server_.control("missing-media", {{"items", {"voicemail/8"}}});
  EXPECT_EQ(error_of("media_get", item("voicemail", 8)), "This is no longer on the server.");

  st_->pin_locked.with([](bool& locked) { locked = true; });
  EXPECT_EQ(error_of("media_get", item("video", 0)), "locked");
}

// A server that streams without end: media are read within their cap (a
// small one stands in for the real 100 MiB) and nothing reaches the cache.
TEST_F(MediaTest, MediaWithoutEndFailWithASentence) {
  read_within({.document_bytes = 1 << 20});
  sign_in();
  for (const std::string kind : {"voicemail", "recording", "iddoc"}) {
    SCOPED_TRACE(kind);
    script({{"path", "/desk/v1/media/" + kind + "/3"}, {"times", 1}, {"endless_body", true},
            {"content_type", kind == "iddoc" ? "image/png" : "audio/wav"}});
    EXPECT_EQ(error_of("media_get", item(kind, 3)), "The server's answer is larger than 1 MiB.");
  }
  EXPECT_TRUE(entries(media()).empty());
}

TEST_F(MediaTest, ACutOffDownloadLeavesNoCacheFile) {
  sign_in();
  script({{"path", "/desk/v1/media/voicemail/9"}, {"times", 1}, {"content_type", "audio/wav"},
          {"body", std::string(50000, 'w')}, {"drop_after_bytes", 1000}});
  std::string text = error_of("media_get", item("voicemail", 9));
  EXPECT_FALSE(text.empty());
  EXPECT_TRUE(entries(media()).empty());
  // The next try fetches it whole and caches it.
  EXPECT_TRUE(bytes_of("media_get", item("voicemail", 9)).starts_with("RIFF"));
  EXPECT_EQ(entries(media()), std::vector<std::string>{"voicemail-9.wav"});
}

TEST_F(MediaTest, PruneRemovesOneFileOrEmptiesTheFolder) {
  write_file(media() / "voicemail-17.wav", "a");
  write_file(media() / "voicemail-18.wav", "b");
  write_file(media() / "recording-17.wav", "c");
  EXPECT_EQ(json_of("media_prune", item("voicemail", 17)), nullptr);
  EXPECT_EQ(entries(media()), (std::vector<std::string>{"recording-17.wav", "voicemail-18.wav"}));
  EXPECT_EQ(json_of("media_prune", item("voicemail", 17)), nullptr);  // already gone

  // Only one of the two, or neither: the whole folder, left empty. Also while locked.
  st_->pin_locked.with([](bool& locked) { locked = true; });
  for (const nlohmann::json& args : {nlohmann::json{{"kind", "voicemail"}}, nlohmann::json{{"id", 18}},
                                     nlohmann::json::object(), nlohmann::json{{"kind", nullptr}, {"id", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    write_file(media() / "voicemail-18.wav", "b");
    std::filesystem::create_directory(media() / "sub");
    write_file(media() / "sub" / "x", "x");
    EXPECT_EQ(json_of("media_prune", args), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(media()));
    EXPECT_TRUE(entries(media()).empty());
  }
}

TEST_F(MediaTest, PruneWithAKindThatLeavesTheFolderRemovesNothing) {
  // Files that a kind joined into a path would reach.
  write_file(dir_ / "x-3.wav", "outside");
  std::filesystem::create_directories(media() / "a");
  write_file(media() / "a" / "b-3.wav", "nested");
  write_file(media() / "voicemail-3.wav", "kept");
  for (const std::string kind : {std::string("../x"), std::string("a/b"), std::string("a\\b"), std::string("c:x"),
                                 std::string("voicemail\0", 10), std::string("/abs")}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(json_of("media_prune", item(kind, 3)), nullptr);
  }
  EXPECT_EQ(read_file(dir_ / "x-3.wav"), "outside");
  EXPECT_EQ(read_file(media() / "a" / "b-3.wav"), "nested");
  EXPECT_EQ(read_file(media() / "voicemail-3.wav"), "kept");
}

TEST_F(MediaTest, ClearingAfterAStoreWipeForgetsTheLastAccountsMedia) {
  sign_in();
  bytes_of("media_get", item("voicemail", 4));
  ASSERT_FALSE(entries(media()).empty());
  clear_media_dir(*st_);
  EXPECT_TRUE(std::filesystem::is_directory(media()));
  EXPECT_TRUE(entries(media()).empty());
  EXPECT_EQ(std::filesystem::status(media()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // The next account's voicemail 4 comes from the server, not the old file.
  server_.control("clear-log");
  bytes_of("media_get", item("voicemail", 4));
  EXPECT_EQ(requests_to("/desk/v1/media/voicemail/4").size(), 1u);
}

TEST_F(MediaTest, MeetingRosterPassesTheServersAnswerThrough) {
  for (const std::string ext : {std::string(), std::string("12a"), std::string(" 100"), std::string("10 0"),
                                std::string("-1")}) {
    SCOPED_TRACE(ext);
    EXPECT_EQ(error_of("meeting_roster", {{"extension", ext}}), "unknown meeting room");
  }
  EXPECT_EQ(error_of("meeting_roster", {{"extension", "100"}}), "Sign in first.");
  Session s = sign_in();
  nlohmann::json who = {{{"channel", "PJSIP/1"}, {"number", "201"}, {"name", "Front desk"}, {"muted", false},
                         {"talking", true}, {"seconds", 42}}};
  server_.control("meetings", {{"100", who}});
  nlohmann::json roster = json_of("meeting_roster", {{"extension", "100"}});
  EXPECT_EQ(roster["ok"], true);
  EXPECT_EQ(roster["participants"], who);
  EXPECT_EQ(roster["full"], false);
  EXPECT_EQ(roster["readable"], true);
  auto seen = requests_to("/desk/v1/meetings/100");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + s.token);

  server_.control("expire-tokens");
  EXPECT_EQ(error_of("meeting_roster", {{"extension", "100"}}), "Your session has ended. Please sign in again.");
  EXPECT_EQ(session(), s);
  st_->pin_locked.with([](bool& locked) { locked = true; });
  EXPECT_EQ(error_of("meeting_roster", {{"extension", "x"}}), "locked");
}

}  // namespace
}  // namespace dlx::test
