// Argument decoding for the commands: each argument is looked up in the
// call's JSON object under its case-sensitive key and must have exactly its
// kind. Decoding stops at the first bad argument, whose error text is what
// the page receives; the command's body never runs with half-decoded input.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dlx {

// The decoded arguments of the commands that take any, in decoding order.
struct LoginArgs {
  std::string server;
  std::string username;
  std::string password;
  std::optional<std::string> trust;
  std::optional<std::string> workspace;
  bool discard_pending = false;  // a wipe may remove changes that never reached the server
};
struct LogoutArgs {
  bool discard_pending = false;
};
struct QueryArgs {
  std::string key;
  nlohmann::json spec;
};
struct PerformArgs {
  std::string action;
  std::optional<std::string> label;
  nlohmann::json body;
  nlohmann::json patches = nlohmann::json::array();    // always an array
  nlohmann::json base_rows = nlohmann::json::array();  // always an array
};
struct OutboxIdArgs {
  std::int64_t id = 0;
};
struct ResolveRefArgs {
  std::string local;
};
struct OpenWebArgs {
  std::string path;
};
struct OpenWebSignedArgs {
  std::string page;
};
struct DocFetchArgs {
  std::string kind;
  nlohmann::json params;  // always an object
};
struct DocSaveArgs {
  std::string kind;
  nlohmann::json params;  // always an object
  bool open = false;
};
struct DocEmailArgs {
  std::string kind;
  nlohmann::json params;  // always an object
  std::optional<std::string> to;
  std::optional<std::string> note;
};
struct MediaGetArgs {
  std::string kind;
  std::int64_t id = 0;
};
struct MediaPruneArgs {
  std::optional<std::string> kind;
  std::optional<std::int64_t> id;
};
struct MeetingRosterArgs {
  std::string extension;
};
struct SipRelayArgs {
  std::string upstream;
};
struct PinSetArgs {
  std::string pin;
  std::optional<std::string> current;
};
struct PinClearArgs {
  std::string current;
};
struct PinUnlockArgs {
  std::string pin;
};
struct PinMinutesArgs {
  std::int64_t minutes = 0;
};

// Reads typed arguments of one command from its argument object. After the
// first failure every further read returns a default and keeps the first
// error, so a command's arguments decode as one braced initialiser (which
// C++ evaluates left to right, in table order) followed by one check.
class ArgReader {
 public:
  // `args_json` is the call's argument object as text (empty means {}).
  ArgReader(std::string_view command, std::string_view args_json);

  std::string text(const char* key);
  std::optional<std::string> optional_text(const char* key);
  std::int64_t integer(const char* key);
  std::optional<std::int64_t> optional_integer(const char* key);
  bool boolean(const char* key);
  // A boolean that may be missing or null: then `fallback`.
  bool optional_boolean(const char* key, bool fallback);
  nlohmann::json value(const char* key);
  nlohmann::json object(const char* key);
  nlohmann::json optional_list(const char* key);

  bool failed() const { return error_.has_value(); }
  // The argument error of the first bad argument.
  const std::string& error() const { return *error_; }

 private:
  // The member under `key`, or null when the key is missing; nothing once
  // decoding has failed.
  nlohmann::json* find(const char* key, bool& missing);
  void refuse(const char* key, std::string reason);
  void refuse_missing(const char* key);

  std::string command_;
  nlohmann::json args_;
  std::optional<std::string> malformed_;  // why the argument object is unusable
  std::optional<std::string> error_;
};

// "invalid args `{}` for command `{}`: {}" with key, command and reason.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command {} missing required key {}" with command and key.
std::string missing_key_text(std::string_view command, std::string_view key);

}  // namespace dlx
