// The self-updater against our desk server, with installers signed by
// Debian's minisign using the test build's own publisher key: the version
// rule, the manifest look-up, every refusal with its exact text (and nothing
// written), and a good update that starts the installer and asks to exit.
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>

#include "docs/app_fixture.hpp"
#include "update/update.hpp"

namespace dlx::test {
namespace {

namespace fs = std::filesystem;

// The em dash is written as its three UTF-8 bytes; the space after \x94 ends the escape, so the
// next letter cannot be taken as another hex digit.
const std::string mismatch = "The update's signature does not match this app's publisher \xE2\x80\x94 not installed.";

TEST(UpdateVersion, PartsCompareAsNumbers) {
  // These are judged against 0.7.3, the version this build reports as current. In 0.10.0 the
  // second part is 10, which beats 7 as a number though it would sort lower as text. The last
  // entry ends in 2^64-1, the largest part that still fits a std::uint64_t.
  for (const std::string v : {"0.7.4", "0.7.3.1", "0.8", "1", "0.10.0", "v0.8.0", " 0.8 ", "0.7.18446744073709551615"}) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(is_newer_version(v));
  }
  for (const std::string v : {"0.7.3", "0.7.3.0", "0.7.2.9", "0.7.3-beta2", "", "abc", "0.6.99", "0.7",
                              "0.7.18446744073709551616"}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(is_newer_version(v));
  }
  // Empty text yields a single zero part, not an empty list.
  EXPECT_EQ(parse_version(""), std::vector<std::uint64_t>{0});
  // An empty part and a part without leading digits read as 0, and 2x keeps its leading 2.
  EXPECT_EQ(parse_version("1..2x.y"), (std::vector<std::uint64_t>{1, 0, 2, 0}));
  EXPECT_EQ(sanitize_version("1.2.3-beta+5"), "1.2.3beta5");
  // Only letters, digits and dots survive. The cleaned version becomes part of the installer's
  // file name, so a slash left in it would change the path.
  EXPECT_EQ(sanitize_version("../../x y;rm -rf $HOME"), "....xyrmrfHOME");
}

class UpdateTest : public AppFixture {
 protected:
  fs::path key_dir() const { return DORMELUX_TEST_KEY_DIR; }

  // The base64 of a minisign signature file over `data`.
  std::string sign(const std::string& data, bool legacy = false, const fs::path& key = {},
                   const std::string& comment = "dormelux 0.8.0") {
    // The random suffix keeps repeated calls in one test apart, since some cases sign the same
    // data several times.
    fs::path file = dir_ / ("signed-" + uuid_v4());
    write_file(file, data);
    // The paths and the comment stand in single quotes, so a quote character in one of them would
    // break the command. Input comes from /dev/null, so the tool has nothing to wait for.
    std::string cmd = std::string(DORMELUX_MINISIGN) + " -S " + (legacy ? "-l " : "") + "-s '" +
                      (key.empty() ? key_dir() / "test.key" : key).string() + "' -m '" + file.string() + "' -x '" +
                      file.string() + ".minisig' -t '" + comment + "' </dev/null >/dev/null 2>&1";
    // ASSERT_EQ cannot be used in a function that returns a value, so a failed signing is recorded
    // with its command and the helper goes on.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string sig = read_file(file.string() + ".minisig");
    fs::remove(file);
    fs::remove(file.string() + ".minisig");
    // The manifest carries the whole signature file, comment lines included, wrapped once more in
    // base64.
    return base64_encode(as_bytes(sig));
  }

  // Hash and size are taken from `data`, so the result is consistent by itself; a test that needs
  // a mismatch overrides fields afterwards.
  nlohmann::json manifest(const std::string& version, const std::string& data, const std::string& signature) {
    return {{"ok", true},       {"version", version},   {"sha256", sha256_hex(data)}, {"signature", signature},
            {"notes", "Fixes"}, {"bytes", data.size()}, {"published_at", "2026-12-01 10:00:00"}};
  }
  // Without `file` the manifest is published but the installer download answers 404. `status`
  // applies to the manifest's answer.
  void publish(const nlohmann::json& m, std::optional<std::string> file, int status = 200) {
    nlohmann::json body = {{"manifest", m}, {"status", status}};
    if (file) body["file_base64"] = base64_encode(as_bytes(*file));
    server_.control("update", body);
  }

  std::expected<nlohmann::json, std::string> check() {
    // The coroutine runs on the fixture's pool while the test thread blocks on the future, which
    // also rethrows anything the coroutine throws.
    auto f = boost::asio::co_spawn(pool_, check_for_update(st_), boost::asio::use_future);
    return f.get();
  }
  Result<void> install() {
    // The target keeps everything inside the test's folder: where the installer is written, which
    // program is started afterwards, and which window gets the exit request.
    InstallTarget target{dir_ / "tmp", program_, window_};
    auto f = boost::asio::co_spawn(pool_, install_update(st_, target), boost::asio::use_future);
    return f.get();
  }
  std::string install_error() {
    auto r = install();
    EXPECT_FALSE(r) << "the update was installed";
    // An unexpected success gives an empty string instead of reading an error that is not there,
    // so the caller's text comparison fails as well.
    return r ? std::string() : r.error().message;
  }

  // A stand-in installer that records how it was started.
  std::string installer_script() {
    // The script writes $0 and then each argument on its own line, so a path that was split or
    // altered on the way shows in the file.
    return "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + (dir_ / "installer-args").string() + "'\n";
  }

  void SetUp() override {
    AppFixture::SetUp();
    program_ = dir_ / "program";
    // The program to be started again only leaves a marker file, which tells the tests that the
    // shell got past the installer.
    write_file(program_, "#!/bin/sh\necho restarted > '" + (dir_ / "restarted").string() + "'\n");
    fs::permissions(program_, fs::perms::owner_all);
  }

  fs::path program_;
};

TEST_F(UpdateTest, CheckReportsWhatTheServerPublishes) {
  EXPECT_EQ(check().error(), "Sign in once so the app knows its server.");
  meta("server", server_.base());  // kept by a sign-out
  nlohmann::json nothing = {{"available", false}, {"current", "0.7.3"}, {"version", nullptr}};
  EXPECT_EQ(check().value(), nothing);  // 404

  // The look-up needs neither hash nor signature; those matter only to an install. Notes pass
  // through in whatever shape they have, and the absent date is reported as null.
  publish({{"ok", true}, {"version", "0.8.0"}, {"notes", {"a", "b"}}, {"bytes", 123}}, std::nullopt);
  EXPECT_EQ(check().value(), (nlohmann::json{{"available", true}, {"bytes", 123}, {"current", "0.7.3"},
                                             {"notes", {"a", "b"}}, {"published_at", nullptr}, {"version", "0.8.0"}}));
  // The exact text is compared too: the keys come out in alphabetical order and without spaces.
  EXPECT_EQ(check()->dump(), R"({"available":true,"bytes":123,"current":"0.7.3","notes":["a","b"],)"
                             R"("published_at":null,"version":"0.8.0"})");
  publish({{"ok", true}, {"version", "0.8.0"}}, std::nullopt, 500);  // any status with ok true
  EXPECT_EQ(check()->at("available"), true);
  publish({{"ok", true}, {"version", 8}}, std::nullopt);
  // A version that is not text reads as "0", which is never newer than 0.7.3.
  EXPECT_EQ(check()->at("version"), "0");
  EXPECT_EQ(check()->at("available"), false);
  publish({{"ok", true}, {"version", ""}}, std::nullopt);
  EXPECT_EQ(check()->at("version"), "");
  publish({{"ok", false}, {"version", "9.9"}}, std::nullopt);
  EXPECT_EQ(check().value(), nothing);
  // Only the boolean true counts as ok; the text "true" is treated like nothing published.
  publish({{"ok", "true"}, {"version", "9.9"}}, std::nullopt);
  EXPECT_EQ(check().value(), nothing);

  script({{"path", "/app/update/linux"}, {"times", 1}, {"body", "<html>maintenance</html>"}});
  EXPECT_EQ(check().error(), "The server's update information could not be read.");
  // Signed in, the session's server is asked, not the kept one.
  st_->session.with([&](std::optional<Session>& s) {
    // Nothing listens on this port, so the error below can come only from asking the session's
    // server; the kept one would have answered.
    s = Session{"http://127.0.0.1:" + std::to_string(closed_port()), "t", "hotel", 7};
  });
  EXPECT_EQ(check().error(), "The server could not be reached to check for updates.");
  for (const auto& r : server_.requests()) EXPECT_TRUE(r["headers"]["authorization"].is_null());
}

TEST_F(UpdateTest, EveryRefusalHasItsTextAndWritesNothing) {
  meta("server", server_.base());
  const std::string file = installer_script();
  const std::string good = sign(file);
  std::string other_key = (dir_ / "other.key").string();
  // -G makes a key pair and -W leaves it without a password, so signing with it later asks for
  // nothing.
  ASSERT_EQ(std::system((std::string(DORMELUX_MINISIGN) + " -G -W -p '" + (dir_ / "other.pub").string() + "' -s '" +
                         other_key + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // The signature file with its trusted comment changed after signing.
  auto sig_text = base64_decode(good).value();
  std::string tampered_comment(sig_text.begin(), sig_text.end());
  // Both texts are 14 characters long, so only the comment's content changes and the signature
  // lines stay as they were.
  tampered_comment.replace(tampered_comment.find("dormelux 0.8.0"), 14, "dormelux 9.9.9");

  struct Case {
    std::string what;
    nlohmann::json manifest;  // null: nothing published
    std::optional<std::string> served;
    std::string text;
    bool downloads;  // whether the installer was fetched
  };
  // Starts from a manifest that would install and replaces only the given fields, so each case is
  // refused for the one thing it changes.
  auto m = [&](nlohmann::json changes) {
    nlohmann::json base = manifest("0.8.0", file, good);
    base.update(changes);
    return base;
  };
  // The cases follow the order of the checks. Availability, version and the form of hash and
  // signature are judged before any download; the file's hash and then its signature after it.
  // Sixty-four z's have the right length, so they fail only once the file is hashed. The tampered
  // file comes with its own correct hash, which leaves the signature as the only thing that can
  // refuse it.
  const std::vector<Case> cases = {
      {"nothing published", nullptr, std::nullopt, "No update is published on this server.", false},
      {"ok false", m({{"ok", false}}), file, "No update is published on this server.", false},
      {"same version", m({{"version", "0.7.3"}}), file, "This app is already on 0.7.3.", false},
      {"older version", m({{"version", "0.7.2.9"}}), file, "This app is already on 0.7.3.", false},
      {"numeric version", m({{"version", 8}}), file, "This app is already on 0.7.3.", false},
      {"short sha256", m({{"sha256", sha256_hex(file).substr(1)}}), file,
       "The published update is not signed \xE2\x80\x94 not installed.", false},
      {"no signature", m({{"signature", ""}}), file, "The published update is not signed \xE2\x80\x94 not installed.",
       false},
      {"signature not text", m({{"signature", 5}}), file,
       "The published update is not signed \xE2\x80\x94 not installed.", false},
      {"sha256 not hex", m({{"sha256", std::string(64, 'z')}}), file,
       "The downloaded update is not the published file \xE2\x80\x94 not installed.", true},
      {"no installer", m(nlohmann::json::object()), std::nullopt, "The server answered 404 Not Found for the update.", true},
      {"tampered file", m({{"sha256", sha256_hex(file + "rm -rf ~\n")}}), file + "rm -rf ~\n", mismatch, true},
      {"legacy Ed", m({{"signature", sign(file, true)}}), file, mismatch, true},
      {"wrong key id", m({{"signature", sign(file, false, other_key)}}), file, mismatch, true},
      {"tampered comment", m({{"signature", base64_encode(as_bytes(tampered_comment))}}), file, mismatch, true},
      {"bad base64", m({{"signature", "not*base64!"}}), file,
       "The update's signature could not be checked \xE2\x80\x94 not installed.", true},
      {"not a signature file", m({{"signature", base64_encode(as_bytes("hello\nworld\n"))}}), file, "bad signature",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the log makes the download count below belong to this case alone.
    server_.control("clear-log");
    publish(c.manifest, c.served);
    EXPECT_EQ(install_error(), c.text);
    EXPECT_EQ(requests_to("/app/download/linux").size(), c.downloads ? 1u : 0u);
    EXPECT_TRUE(entries(dir_ / "tmp").empty());
  }
  // A download cut off half-way.
  publish(m(nlohmann::json::object()), file);
  // The connection closes after 500 of 100000 bytes; the script answers one request in place of
  // the published file.
  script({{"path", "/app/download/linux"}, {"times", 1}, {"content_type", "application/octet-stream"},
          {"body", std::string(100000, 'x')}, {"drop_after_bytes", 500}});
  EXPECT_EQ(install_error(), "The download was interrupted.");
  EXPECT_TRUE(entries(dir_ / "tmp").empty());
  // Servers that stream without end, read within caps that stand in for the
  // real 64 MiB and 1 GiB.
  read_within({.desk_api_bytes = 256 << 10, .installer_bytes = 1 << 20});
  script({{"path", "/app/download/linux"}, {"times", 1}, {"endless_body", true},
          {"content_type", "application/octet-stream"}});
  EXPECT_EQ(install_error(), "The server's answer is larger than 1 MiB.");
  EXPECT_TRUE(entries(dir_ / "tmp").empty());
  // Two uses are scripted: one for the install and one for the check that follows.
  script({{"path", "/app/update/linux"}, {"times", 2}, {"endless_body", true}, {"content_type", "application/json"}});
  EXPECT_EQ(install_error(), "The server's update information could not be read.");
  EXPECT_EQ(check().error(), "The server's update information could not be read.");
  read_within({});
  // Signed out with no server kept.
  auto wiped = st_->db.with([](Store& db) { return wipe_store(db); });
  // If the wipe failed, the kept server would still be found and the next refusal would have
  // another text.
  ASSERT_TRUE(wiped);
  EXPECT_EQ(install_error(), "Sign in once so the app knows its server.");

  // A good update asks for the exit some 300 ms or more after returning, so the wait gives an exit
  // wrongly scheduled by a refusal time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(window_->exits.load(), 0);
  EXPECT_FALSE(fs::exists(dir_ / "installer-args"));
}

TEST_F(UpdateTest, AGoodUpdateStartsTheInstallerAndExits) {
  sign_in();
  const std::string file = installer_script();
  // The suffix does not stop 0.8.0-rc+1 from counting as newer, and it loses its "-" and "+" in
  // the file name checked below.
  nlohmann::json m = manifest("0.8.0-rc+1", file, sign(file));
  std::string upper = m["sha256"];
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // An upper-case hash must be accepted, so the comparison cannot depend on letter case.
  m["sha256"] = upper;
  publish(m, file);

  auto started = install();
  ASSERT_TRUE(started) << started.error().message;
  auto returned_at = std::chrono::steady_clock::now();

  // The private folder and the installer in it, both ours alone.
  auto folders = entries(dir_ / "tmp");
  ASSERT_EQ(folders.size(), 1u);
  fs::path folder = dir_ / "tmp" / folders[0];
  EXPECT_TRUE(folders[0].starts_with("dormelux-update-"));
  fs::path installer = folder / "dormelux-update-0.8.0rc1.run";
  EXPECT_EQ(entries(folder), std::vector<std::string>{installer.filename().string()});
  struct stat info {};
  // lstat does not follow links, so a symbolic link in place of the folder or the installer would
  // be seen as one. The mask 07777 also covers the set-id and sticky bits.
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat(installer.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(read_file(installer), file);

  // The shell runs the installer with its paths as arguments, then the program.
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / "restarted"); })) << "the program was not started again";
  // The shell runs the two in turn, so once the program's marker exists the installer has finished
  // writing its arguments.
  EXPECT_EQ(read_file(dir_ / "installer-args"), installer.string() + "\n--silent\n");
  ASSERT_TRUE(wait_until([&] { return window_->exits.load() == 1; }));
  // Timed from after install() returned, so the caller has its answer at least 300 ms before the
  // exit is requested.
  EXPECT_GE(window_->exit_at.load() - returned_at, std::chrono::milliseconds(300));
}

TEST_F(UpdateTest, PathsReachTheInstallerAsArguments) {
  // A folder whose name a command text would misread.
  fs::path odd = dir_ / "tmp" / "it's $(touch pwned) `x`; \"q\"";
  fs::create_directories(odd);
  std::string file = installer_script();
  auto written = write_installer(odd, "1.0", as_bytes(file));
  ASSERT_TRUE(written) << written.error().message;
  ASSERT_TRUE(start_installer(*written, program_));
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir_ / "restarted"); }));
  EXPECT_EQ(read_file(dir_ / "installer-args"), written->string() + "\n--silent\n");
  // A `touch` run by the shell would leave its file in the working directory; the installer's own
  // folder is checked as well.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(odd / "pwned"));

  // A program that cannot be run is reported by the shell's run, not here;
  // a missing folder is an error of writing.
  EXPECT_FALSE(write_installer(dir_ / "missing", "1.0", as_bytes(file)));
}

// The exit after an update ends the process even when the shell cannot be
// asked; when it can, the shell's own quit ends it. Each case runs in a
// child process of its own.
TEST(ExitAfterUpdate, EndsTheProcessWhenTheShellCannotBeAsked) {
  // This style starts the test binary afresh for each child instead of continuing from a bare
  // fork, so threads of the parent cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class Window : public WindowRequests {
   public:
    explicit Window(bool reachable) : reachable_(reachable) {}
    void show_main() override {}
    void print_page(PrintDone) override {}
    // The return value says whether the request reached the shell; it is the only thing that
    // varies between the two windows.
    bool exit_program() override { return reachable_; }

   private:
    bool reachable_;
  };
  struct Case {
    std::string name;
    std::shared_ptr<WindowRequests> window;
    int exit_code;  // 3: the process went on after the request, to the shell's quit
  };
  const std::vector<Case> cases = {
      {"no window port", nullptr, 0},
      {"the request cannot reach the shell", std::make_shared<Window>(false), 0},
      {"the shell took the request", std::make_shared<Window>(true), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The block runs in the child. Exit code 0 means exit_after_update ended the process itself; 3
    // means io.run() ran out of work and returned.
    EXPECT_EXIT(
        {
          boost::asio::io_context io;
          exit_after_update(io.get_executor(), c.window);
          io.run();
          std::exit(3);
        },
        ::testing::ExitedWithCode(c.exit_code), "");
  }
}

TEST(UpdateSignature, TheKeyMustBeAMinisignPublicKey) {
  const std::string data = "payload";
  // Each text replaces the built-in key. The signature "x" is unreadable too, so getting "bad key"
  // shows that the key is read first.
  for (const std::string key : {"", "not base64!", "aGVsbG8=",  // "hello"
                                "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRZg==" /* a key line too short */}) {
    SCOPED_TRACE(key);
    auto r = verify_update_signature(as_bytes(data), "x", key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "bad key");
  }
  // The built-in key of this build reads; the product key of a normal build does too.
  auto r = verify_update_signature(as_bytes(data), "not*base64!");
  ASSERT_FALSE(r);
  // Reaching the complaint about the signature proves that the built-in key was read.
  EXPECT_EQ(r.error().message, "The update's signature could not be checked \xE2\x80\x94 not installed.");
}

}  // namespace
}  // namespace dlx::test
