// update_check and update_install as the page calls them: the answers reach
// the page as JSON or as the updater's own texts, and a refused installer
// leaves the shell's temporary folder empty and the program running.
#include "docs/docs_fixture.hpp"
#include "util/codec.hpp"

namespace dlx::test {
namespace {

class UpdateCommandsTest : public DocsFixture {};

TEST_F(UpdateCommandsTest, CheckAndARefusedInstall) {
  EXPECT_EQ(error_of("update_check", nlohmann::json::object()), "Sign in once so the app knows its server.");
  sign_in();
  EXPECT_EQ(json_of("update_check", nlohmann::json::object()),
            (nlohmann::json{{"available", false}, {"current", "0.7.3"}, {"version", nullptr}}));
  EXPECT_EQ(error_of("update_install", nlohmann::json::object()), "No update is published on this server.");

  // Signed by a key that is not this build's publisher key.
  std::string file = "#!/bin/sh\nexit 0\n";
  Bytes sig = {'E', 'D'};
  sig.resize(2 + 8 + 64, 0x11);
  std::string foreign = "untrusted comment: x\n" + base64_encode(sig) + "\ntrusted comment: x\n" +
                        base64_encode(Bytes(64, 0x22)) + "\n";
  nlohmann::json manifest = {{"ok", true}, {"version", "0.9"}, {"sha256", sha256_hex(file)},
                             {"signature", base64_encode(as_bytes(foreign))}};
  server_.control("update", {{"manifest", manifest}, {"file_base64", base64_encode(as_bytes(file))}});
  EXPECT_EQ(json_of("update_check", nlohmann::json::object())["available"], true);
  std::string text = error_of("update_install", nlohmann::json::object());
  EXPECT_EQ(text, "The update's signature does not match this app's publisher \xE2\x80\x94 not installed.");
  EXPECT_TRUE(entries(folders_->temp).empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(window_->exits.load(), 0);
}

// Copying a manifest nested 100,000 deep would overflow the stack.
TEST_F(UpdateCommandsTest, AManifestNestedTooDeeplyIsRefused) {
  sign_in();
  std::string deep = R"({"ok":true,"version":"0.9","notes":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  script({{"path", "/app/update/linux"}, {"content_type", "application/json"}, {"body", deep}});
  EXPECT_EQ(error_of("update_check", nlohmann::json::object()), "The answer is nested too deeply.");
  EXPECT_EQ(error_of("update_install", nlohmann::json::object()), "The answer is nested too deeply.");
}

}  // namespace
}  // namespace dlx::test
