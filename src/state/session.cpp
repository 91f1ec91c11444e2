// Session text form. The reader walks the JSON with a SAX handler, because a
// DOM parse silently keeps the last of two equal keys and turns every number
// into whatever fits; both must be refusals here.
#include "state/session.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace dlx {

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string session_to_json(const Session& session) {
  std::string out = "{\"server\":";
  out += json_string(session.server);
  out += ",\"token\":";
  out += json_string(session.token);
  out += ",\"domain\":";
  out += json_string(session.domain);
  out += ",\"user_id\":";
  out += std::to_string(session.user_id);
  out += '}';
  return out;
}

namespace {

using json = nlohmann::json;

// Fields by position: 0 server, 1 token, 2 domain, 3 user_id.
class SessionReader : public nlohmann::json_sax<json> {
 public:
  Session session;
  std::array<bool, 4> seen{};
  bool failed = false;

  bool complete() const { return !failed && seen[0] && seen[1] && seen[2] && seen[3]; }

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool number_integer(number_integer_t value) override {
    if (int field = current_field(); field >= 0) return field == 3 ? set_user_id(value) : refuse();
    return after_value();
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (int field = current_field(); field >= 0) {
      if (field != 3 || value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return refuse();
      return set_user_id(static_cast<std::int64_t>(value));
    }
    return after_value();
  }
  bool string(string_t& value) override {
    if (int field = current_field(); field >= 0) {
      if (field >= 3) return refuse();
      (field == 0 ? session.server : field == 1 ? session.token : session.domain) = std::move(value);
      return mark(field);
    }
    return after_value();
  }

  bool start_object(std::size_t) override { return open(Top::object); }
  bool start_array(std::size_t) override { return open(Top::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    static constexpr std::array<std::string_view, 4> names{"server", "token", "domain", "user_id"};
    key_field_ = -1;
    for (int i = 0; i < 4; ++i)
      if (name == names[i]) key_field_ = i;
    if (key_field_ >= 0 && seen[key_field_]) return refuse();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return refuse();
  }

 private:
  enum class Top { none, object, array };
  Top top_ = Top::none;
  int depth_ = 0;
  int key_field_ = -1;    // object form: the field the current member sets, or -1
  int array_index_ = 0;   // array form: the position of the next element

  bool refuse() {
    failed = true;
    return false;
  }

  // The field that a value at the current place sets, or -1 for a value
  // that is ignored (deeper, or under another key).
  int current_field() {
    if (depth_ != 1) return -1;
    if (top_ == Top::object) return key_field_;
    return array_index_ < 4 ? array_index_ : 4;
  }

  bool mark(int field) {
    seen[field] = true;
    return after_value();
  }
  bool set_user_id(std::int64_t value) {
    session.user_id = value;
    return mark(3);
  }

  // A top-level scalar, or a non-string/integer value where a field goes.
  bool scalar() {
    if (depth_ == 0) return refuse();
    if (current_field() >= 0) return refuse();
    return after_value();
  }

  bool after_value() {
    if (depth_ == 1) {
      if (top_ == Top::array && ++array_index_ > 4) return refuse();
      key_field_ = -1;
    }
    return true;
  }

  bool open(Top kind) {
    if (depth_ == 0) {
      top_ = kind;
    } else if (current_field() >= 0) {
      return refuse();  // a nested value where a field goes
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) return after_value();
    return true;
  }
};

}  // namespace

std::optional<Session> parse_session(std::string_view text) {
  SessionReader reader;
  try {
    bool ok = json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
    if (!ok || !reader.complete()) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return std::move(reader.session);
}

}  // namespace dlx
