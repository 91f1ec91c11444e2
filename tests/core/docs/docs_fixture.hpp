// Commands called the way the shell's bridge calls them: through the
// dispatcher, with the fake window, opener and folders as the caller's side.
#pragma once
#include <future>
#include <memory>

#include "commands/dispatcher.hpp"
#include "docs/app_fixture.hpp"

namespace dlx::test {

class DocsFixture : public AppFixture {
 protected:
  Answer call(const std::string& command, const nlohmann::json& args, std::optional<AppHandle> app = std::nullopt) {
    auto done = std::make_shared<std::promise<Answer>>();
    auto future = done->get_future();
    CommandCall c{command, args.dump(), app.value_or(app_), [done](Answer a) { done->set_value(std::move(a)); }};
    dispatch_command(st_, std::move(c));
    // Only keeps a lost answer from hanging the suite.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << command << " never answered";
      return Answer::error("no answer");
    }
    return future.get();
  }
  // The error text, failing the test when the command succeeded.
  std::string error_of(const std::string& command, const nlohmann::json& args) {
    Answer a = call(command, args);
    EXPECT_EQ(a.kind, Answer::Kind::error) << command << " " << args.dump() << " answered " << a.text;
    return a.text;
  }
  // The JSON result, failing the test on an error.
  nlohmann::json json_of(const std::string& command, const nlohmann::json& args) {
    Answer a = call(command, args);
    EXPECT_EQ(a.kind, Answer::Kind::json) << command << " " << args.dump() << " failed: " << a.text;
    if (a.kind != Answer::Kind::json) return nullptr;
    return nlohmann::json::parse(a.text);
  }
  std::string bytes_of(const std::string& command, const nlohmann::json& args) {
    Answer a = call(command, args);
    EXPECT_EQ(a.kind, Answer::Kind::bytes) << command << " " << args.dump() << " failed: " << a.text;
    return std::string(a.bytes.begin(), a.bytes.end());
  }
};

}  // namespace dlx::test
