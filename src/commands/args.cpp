#include "commands/args.hpp"

#include <cmath>
#include <limits>

#include "util/json_limits.hpp"

namespace dlx {

namespace {

std::string kind_of(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "the number " + v.dump();
    default: return "an unreadable value";
  }
}

std::string expected(std::string_view what, const nlohmann::json& v) {
  return "expected " + std::string(what) + ", found " + kind_of(v);
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

ArgReader::ArgReader(std::string_view command, std::string_view args_json) : command_(command) {
  if (args_json.empty()) {
    args_ = nlohmann::json::object();
    return;
  }
  ParsedJson parsed = parse_untrusted_json(args_json);
  if (parsed.too_deep) {
    // A body this deep would be queued and then break every push.
    malformed_ = "the arguments are nested too deeply";
    return;
  }
  args_ = std::move(parsed.value);
  if (args_.is_null()) {
    args_ = nlohmann::json::object();
  } else if (!args_.is_object()) {
    // Includes text that is not JSON at all (parse gives `discarded`):
    // reading it as {} would let an all-optional command such as
    // media_prune run with no arguments, clearing the whole cache.
    malformed_ = "the arguments are not a JSON object";
  }
}

void ArgReader::refuse(const char* key, std::string reason) {
  if (!error_) error_ = invalid_args_text(key, command_, reason);
}

void ArgReader::refuse_missing(const char* key) { refuse(key, missing_key_text(command_, key)); }

nlohmann::json* ArgReader::find(const char* key, bool& missing) {
  static const nlohmann::json null_value;
  missing = false;
  if (error_) return nullptr;
  if (malformed_) {
    refuse(key, *malformed_);
    return nullptr;
  }
  auto it = args_.find(key);
  if (it == args_.end()) {
    missing = true;
    // Callers only read or move from a member they found, never from this.
    return const_cast<nlohmann::json*>(&null_value);
  }
  return &*it;
}

std::string ArgReader::text(const char* key) {
  bool missing;
  const auto* v = find(key, missing);
  if (!v) return {};
  if (missing) {
    refuse_missing(key);
    return {};
  }
  if (!v->is_string()) {
    refuse(key, expected("a string", *v));
    return {};
  }
  return v->get<std::string>();
}

bool ArgReader::optional_boolean(const char* key, bool fallback) {
  bool missing;
  const auto* v = find(key, missing);
  if (!v || v->is_null()) return fallback;
  if (!v->is_boolean()) {
    refuse(key, expected("a boolean or null", *v));
    return fallback;
  }
  return v->get<bool>();
}

std::optional<std::string> ArgReader::optional_text(const char* key) {
  bool missing;
  const auto* v = find(key, missing);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) {
    refuse(key, expected("a string or null", *v));
    return std::nullopt;
  }
  return v->get<std::string>();
}

namespace {

// A JSON integer in the signed 64-bit range. A float without a fraction
// counts while it is exact: the bridge's own JSON conversion may write 5 as
// 5.0.
std::expected<std::int64_t, std::string> as_int64(const nlohmann::json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected("the integer " + std::to_string(u) + " is out of range");
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d) return std::unexpected(expected("an integer", v));
    // Beyond 2^53 the parser may have rounded an out-of-range integer into
    // range (-9223372036854775809 reads as -2^63), so refuse rather than guess.
    if (std::fabs(d) > 9007199254740992.0)
      return std::unexpected("the integer " + v.dump() + " is out of range");
    return static_cast<std::int64_t>(d);
  }
  return std::unexpected(expected("an integer", v));
}

}  // namespace

std::int64_t ArgReader::integer(const char* key) {
  bool missing;
  const auto* v = find(key, missing);
  if (!v) return 0;
  if (missing) {
    refuse_missing(key);
    return 0;
  }
  auto n = as_int64(*v);
  if (!n) {
    refuse(key, n.error());
    return 0;
  }
  return *n;
}

std::optional<std::int64_t> ArgReader::optional_integer(const char* key) {
  bool missing;
  const auto* v = find(key, missing);
  if (!v || v->is_null()) return std::nullopt;
  auto n = as_int64(*v);
  if (!n) {
    refuse(key, n.error());
    return std::nullopt;
  }
  return *n;
}

bool ArgReader::boolean(const char* key) {
  bool missing;
  const auto* v = find(key, missing);
  if (!v) return false;
  if (missing) {
    refuse_missing(key);
    return false;
  }
  if (!v->is_boolean()) {
    refuse(key, expected("a boolean", *v));
    return false;
  }
  return v->get<bool>();
}

nlohmann::json ArgReader::value(const char* key) {
  bool missing;
  auto* v = find(key, missing);
  if (!v) return nullptr;
  if (missing) {
    refuse_missing(key);
    return nullptr;
  }
  return std::move(*v);  // each key is read once: hand the value on
}

nlohmann::json ArgReader::object(const char* key) {
  bool missing;
  auto* v = find(key, missing);
  if (!v) return nlohmann::json::object();
  if (missing) {
    refuse_missing(key);
    return nlohmann::json::object();
  }
  if (!v->is_object()) {
    refuse(key, expected("an object", *v));
    return nlohmann::json::object();
  }
  return std::move(*v);  // each key is read once: hand the value on
}

nlohmann::json ArgReader::optional_list(const char* key) {
  bool missing;
  auto* v = find(key, missing);
  if (!v || v->is_null()) return nlohmann::json::array();
  if (!v->is_array()) {
    refuse(key, expected("an array or null", *v));
    return nlohmann::json::array();
  }
  return std::move(*v);  // each key is read once: hand the value on
}

}  // namespace dlx
