/*
 * Carries calls from the page to command and shell handlers and brings their answers and events
 * back. invoke checks the caller, then hands the call to a handler. A command's responder may run
 * on another thread, so its answer is queued through the gate to the GUI thread, where answer
 * picks the form: JSON with rows split by rows_by_position, plain JSON, error text, base64, or a
 * token for bytes parked in slots_ until take_slot. bridge_script builds the page side, which
 * undoes those forms and holds calls back until its signal subscriptions are in place.
 */
#include "shell/bridge.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QThread>
#include <QWebEnginePage>

#include "shell/origin.hpp"
#include "util/codec.hpp"
#include "util/utf8.hpp"

namespace dlx {

namespace {
// A synchronous command answers on the GUI thread itself, before the call returns.
struct GuiThreadCheck {
  QThread* gui;
  bool here() const { return QThread::currentThread() == gui; }
};

void append_escape(std::string& out, char32_t unit) {
  static constexpr char hex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf], hex[(unit >> 4) & 0xf], hex[unit & 0xf]};
  out.append(escape, sizeof escape);
}

// Reads JSON text whose values it copies, not decodes: enough to take a
// query answer apart. Each read returns the token's text, or nothing when the
// text does not go on as the read expects.
class JsonTokens {
 public:
  explicit JsonTokens(std::string_view text) : s_(text) {}

  // Consumes `c` if it comes next after white space. On a mismatch only the white space is passed,
  // so callers can use it to test for one token and then try another.
  bool eat(char c) {
    skip_space();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool at_end() {
    skip_space();
    return i_ == s_.size();
  }
  // A string, quotes included.
  std::optional<std::string_view> string() {
    skip_space();
    if (i_ >= s_.size() || s_[i_] != '"') return std::nullopt;
    for (std::size_t j = i_ + 1; j < s_.size(); ++j) {
      if (s_[j] == '\\') {
        ++j;  // the escaped character, whatever it is
      } else if (s_[j] == '"') {
        return take(j + 1);
      }
    }
    // An unterminated string leaves the position at its opening quote.
    return std::nullopt;
  }
  // A string, a number, true, false or null.
  std::optional<std::string_view> scalar() {
    skip_space();
    if (i_ >= s_.size()) return std::nullopt;
    if (s_[i_] == '"') return string();
    std::size_t j = i_;
    while (j < s_.size() && !is_delimiter(s_[j])) ++j;
    // The delimiters don't include an opening brace or bracket, so a nested value has to be
    // refused here by its first character. j == i_ means that no value stands here at all, as
    // before the comma in [,1].
    if (j == i_ || s_[i_] == '{' || s_[i_] == '[') return std::nullopt;
    return take(j);
  }
  // Any value, objects and lists whole.
  std::optional<std::string_view> value() {
    skip_space();
    if (i_ >= s_.size() || (s_[i_] != '{' && s_[i_] != '[')) return scalar();
    const std::size_t start = i_;
    // Braces and brackets share one counter. It starts on an opening character, so it is at least
    // 1 whenever a closing one is met before the end, and the unsigned value can't wrap.
    std::size_t depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Strings are passed over whole so that brackets inside them don't count: {"a":"}"} ends at
      // its last brace. string() has already moved the position, hence the continue.
      if (c == '"') {
        if (!string()) return std::nullopt;
        continue;
      }
      ++i_;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return s_.substr(start, i_ - start);
      }
    }
    return std::nullopt;
  }

 private:
  static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool is_delimiter(char c) { return c == ',' || c == '}' || c == ']' || c == ':' || is_space(c); }
  void skip_space() {
    while (i_ < s_.size() && is_space(s_[i_])) ++i_;
  }
  // The token is a view into the source text, not a copy, so it's valid only as long as that text
  // is.
  std::string_view take(std::size_t end) {
    const std::string_view token = s_.substr(i_, end - i_);
    i_ = end;
    return token;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// The rows of a list, each written as [value, ...] into `out`; `keys` gets
// the first row's member names, which every later row must repeat in order.
bool write_rows_by_position(JsonTokens& in, std::string& out, std::vector<std::string_view>& keys) {
  // On false, `out` is left half written and `keys` may be partly filled; the caller has to
  // discard both.
  if (!in.eat('[')) return false;
  out += '[';
  if (in.eat(']')) {
    out += ']';
    return true;
  }
  for (std::size_t row = 0;; ++row) {
    if (!in.eat('{')) return false;
    if (row) out += ',';
    out += '[';
    std::size_t members = 0;
    if (!in.eat('}')) {
      do {
        // A name is required after each comma, so a trailing comma as in {"a":1,} makes the read
        // fail.
        auto key = in.string();
        if (!key) return false;
        // Names are compared as raw text, quotes and escapes included. Two spellings of the same
        // name therefore count as different, and the answer goes out in its plain form instead.
        if (row == 0) {
          keys.push_back(*key);
        } else if (members >= keys.size() || keys[members] != *key) {
          return false;
        }
        if (!in.eat(':')) return false;
        // Only scalars are taken; a nested object or list in a row ends the attempt.
        auto value = in.scalar();
        if (!value) return false;
        if (members++) out += ',';
        out += *value;
      } while (in.eat(','));
      if (!in.eat('}')) return false;
    }
    // Catches a row that stops short. With keys a and b, the row {"a":1} matches as far as it goes
    // but has one member instead of two, and its values would no longer line up with the names.
    if (members != keys.size()) return false;
    out += ']';
    if (in.eat(']')) break;
    if (!in.eat(',')) return false;
  }
  out += ']';
  return true;
}

}  // namespace

// Rewrites the text in a single pass, copying tokens unchanged. For example
// {"rows":[{"a":1,"b":2},{"a":3,"b":4}],"n":2} becomes [{"rows":[[1,2],[3,4]],"n":2},["a","b"]].
// Members other than rows keep their place and text.
std::optional<std::string> rows_by_position(std::string_view json) {
  JsonTokens in(json);
  if (!in.eat('{') || in.eat('}')) return std::nullopt;
  std::string out = "[{";
  // These are views into `json`; they are copied into `out` before the function returns.
  std::vector<std::string_view> keys;
  bool has_rows = false;
  bool first_member = true;
  do {
    auto key = in.string();
    if (!key || !in.eat(':')) return std::nullopt;
    if (!first_member) out += ',';
    first_member = false;
    out += *key;
    out += ':';
    if (*key == R"("rows")") {
      if (has_rows) return std::nullopt;  // the page would take the last one
      // Only an answer with rows is worth a buffer of its length.
      out.reserve(json.size());
      if (!write_rows_by_position(in, out, keys)) return std::nullopt;
      has_rows = true;
    } else {
      auto value = in.value();
      if (!value) return std::nullopt;
      out += *value;
    }
  } while (in.eat(','));
  // keys is empty when there was no rows member, when the list was empty, or when its rows had no
  // members. None of these gains anything from the paired form, so the plain text is used.
  if (!in.eat('}') || !in.at_end() || keys.empty()) return std::nullopt;
  out += "},[";
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k) out += ',';
    out += keys[k];
  }
  out += "]]";
  return out;
}

// In JSON, characters outside ASCII can stand only inside strings, where an escape means the same
// as the character. That is why the text can be rewritten without being parsed.
QString channel_json_text(std::string_view json) {
  // Lead bytes from 0xC4 on start the characters from U+0100 on; the runs
  // between them go over whole.
  const auto starts_wide = [](char c) { return static_cast<unsigned char>(c) >= 0xc4; };
  // Continuation bytes lie between 0x80 and 0xBF, below the threshold, so the search stops at lead
  // bytes and not in the middle of a well-formed character.
  const auto wide_from = [&](std::size_t from) {
    return static_cast<std::size_t>(std::find_if(json.begin() + static_cast<std::ptrdiff_t>(from), json.end(), starts_wide) -
                                    json.begin());
  };
  std::size_t wide = wide_from(0);
  // With nothing to escape, the text is converted directly and no second buffer is built.
  if (wide == json.size()) return QString::fromUtf8(json.data(), static_cast<qsizetype>(json.size()));
  std::string out;
  // An escape is longer than what it replaces, six bytes for two or three, or twelve for four. The
  // extra eighth is just a starting size; the string grows if more is needed.
  out.reserve(json.size() + json.size() / 8);
  for (std::size_t run = 0;;) {
    out.append(json.substr(run, wide - run));  // ASCII and Latin-1, as they are
    if (wide == json.size()) break;
    const Utf8Step step = decode_utf8(json, wide);
    if (!step.valid) {
      out.append(json.substr(wide, step.length));  // bytes left for the decoder to judge
    } else if (step.cp > 0xffff) {
      // JSON escapes hold 16 bits, so a character above U+FFFF becomes a surrogate pair. For
      // U+1F600 the remainder is 0xF600: its upper bits give 0xd83d and its lower ten bits 0xde00.
      append_escape(out, 0xd800 + ((step.cp - 0x10000) >> 10));
      append_escape(out, 0xdc00 + ((step.cp - 0x10000) & 0x3ff));
    } else {
      append_escape(out, step.cp);
    }
    run = wide + step.length;
    wide = wide_from(run);
  }
  return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// The gate is shared, so responders that hold a copy can still ask it to post after this object is
// gone.
Bridge::Bridge(QString key, bool development_build, QObject* parent)
    : QObject(parent),
      key_(std::move(key)),
      development_build_(development_build),
      gate_(std::make_shared<GuiGate>(this)) {}

// close() waits for a post in progress and makes later ones return false. Calls already queued for
// this object are discarded by Qt when the QObject is destroyed.
Bridge::~Bridge() { gate_->close(); }

bool Bridge::caller_allowed(const QString& key) const {
  // Constant-time compare: the key is the one secret the page holds.
  const QByteArray a = key.toUtf8(), b = key_.toUtf8();
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the whole length instead of stopping at the first, so the time
  // taken doesn't show how many leading bytes matched.
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  if (diff != 0) return false;
  // The URL is read anew for each call because the page may have navigated since the last one.
  // page_ is a QPointer and turns null once the page is destroyed.
  return page_ && is_own_origin(page_->url(), development_build_);
}

// Checks the caller before looking at the kind, so even "ready" needs the key. Shell operations
// are answered before this returns; commands are answered whenever their responder is called.
void Bridge::invoke(const QString& key, double id, const QString& kind, const QString& name, const QString& args_json) {
  if (!caller_allowed(key)) {
    answer(id, Answer::error("This page may not call the program."));
    return;
  }
  // The page waits for the channel's own return from this method, not for a reply signal. It sends
  // id 0, while its pending calls are numbered from 1.
  if (kind == QLatin1String("ready")) return;  // only the answer of the call itself matters
  if (kind == QLatin1String("shell")) {
    answer(id, shell_handler_ ? shell_handler_(name, args_json) : Answer::error("not available yet"));
    return;
  }
  if (kind != QLatin1String("cmd") || !command_handler_) {
    answer(id, Answer::error("not available yet"));
    return;
  }
  // The responder may run on a worker thread; the answer goes back through
  // the gate, and is dropped if the bridge is gone by then.
  Bridge* self = this;
  // thread() is read now, while the bridge is certain to exist, so the responder can compare
  // threads without touching the bridge.
  GuiThreadCheck on_gui{thread()};
  CommandCall call{name.toStdString(), args_json.toStdString(), app_handle_,
                   [self, gate = gate_, on_gui, id](Answer a) {
                     if (on_gui.here()) {
                       self->answer(id, std::move(a));
                       return;
                     }
                     // The answer is moved into the queued call, which has to be mutable so that
                     // it can move it on again.
                     gate->post([self, id, a = std::move(a)]() mutable { self->answer(id, std::move(a)); });
                   }};
  command_handler_(std::move(call));
}

void Bridge::answer(double id, Answer a) {
  // Counts the answer's own size, before escaping or base64 changes its length.
  trim_.answered(a.kind == Answer::Kind::bytes ? a.bytes.size() : a.text.size());
  switch (a.kind) {
    case Answer::Kind::json:
      if (auto by_position = rows_by_position(a.text)) {
        Q_EMIT reply(id, true, QStringLiteral("rows"), channel_json_text(*by_position));
        return;
      }
      Q_EMIT reply(id, true, QStringLiteral("json"), channel_json_text(a.text));
      return;
    case Answer::Kind::error:
      // Error text isn't JSON; the page uses it as a plain string, so it skips the escaping step.
      Q_EMIT reply(id, false, QStringLiteral("error"), QString::fromStdString(a.text));
      return;
    case Answer::Kind::bytes: {
      // A result of exactly 65536 bytes still goes inline. Base64 adds about a third to its
      // length.
      if (static_cast<qsizetype>(a.bytes.size()) <= inline_bytes_limit) {
        Q_EMIT reply(id, true, QStringLiteral("base64"), QString::fromLatin1(base64_encode(a.bytes)));
        return;
      }
      const QString token = QString::fromStdString(hex_encode(random_bytes(16)));
      {
        // The bytes must be stored before the token is sent, because the page requests them as
        // soon as it has it. The inner block releases the lock before the signal goes out.
        QMutexLocker lock(&slots_mutex_);
        slots_.insert(token, QByteArray(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()));
      }
      Q_EMIT reply(id, true, QStringLiteral("slot"), token);
      return;
    }
  }
}

// Removes the entry as it hands over the bytes, so a second read with the same token finds
// nothing. The mutex lets this run on a different thread from answer.
std::optional<QByteArray> Bridge::take_slot(const QString& token) {
  QMutexLocker lock(&slots_mutex_);
  auto it = slots_.find(token);
  if (it == slots_.end()) return std::nullopt;
  QByteArray bytes = std::move(*it);
  slots_.erase(it);
  return bytes;
}

void Bridge::post_event(std::string name, std::string payload_json) {
  // The strings are converted on the calling thread and owned by the queued call. An event posted
  // after the gate has closed is dropped silently.
  gate_->post([this, n = QString::fromStdString(name), p = QString::fromStdString(payload_json)] {
    // Checked as the event leaves: only the program's own page hears it.
    if (!page_ || !is_own_origin(page_->url(), development_build_)) return;
    Q_EMIT event(n, p);
  });
}

// Joins three pieces of text: Qt's channel script, the key literal and the page-side code. Qt's
// part comes first because the code after it uses QWebChannel.
QByteArray bridge_script(const QString& key) {
  QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!channel.open(QIODevice::ReadOnly)) qFatal("qwebchannel.js is missing from Qt's resources");
  QByteArray script = channel.readAll();
  // The key is our own hexadecimal text; JSON quoting keeps it a literal all the same.
  const QByteArray key_literal = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
  script += R"JS(
;(function () {
  'use strict';
  const key = )JS";
  script += key_literal;
  // The key was written as a one-element array, so the leading [0] takes the string back out:
  // ["ab"][0] gives "ab".
  script += R"JS([0];
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  let bridge = null;

  function toBuffer(b64) {
    const text = atob(b64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  }
  // A query answer that came as [answer, keys], its rows as lists of values
  // (see rows_by_position): each row becomes the object it was. Every row is
  // a copy of one blank row, made by JSON.parse like the rest of the answer,
  // so that it has the same shape as a parsed one and a key such as
  // "__proto__" stays a member of its own.
  function withRowObjects(pair) {
    const answer = pair[0];
    const keys = pair[1];
    const blank = JSON.parse('{' + keys.map(function (k) { return JSON.stringify(k) + ':null'; }).join(',') + '}');
    const lists = answer.rows;
    const rows = new Array(lists.length);
    for (let i = 0; i < lists.length; i++) {
      const values = lists[i];
      const row = { ...blank };
      for (let k = 0; k < keys.length; k++) row[keys[k]] = values[k];
      rows[i] = row;
    }
    answer.rows = rows;
    return answer;
  }
  function readSlot(token) {
    return new Promise(function (resolve, reject) {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/__dormelux/slot/' + token);
      xhr.responseType = 'arraybuffer';
      xhr.onload = function () {
        if (xhr.status === 200 || xhr.status === 0) resolve(xhr.response);
        else reject('The result could not be read.');
      };
      xhr.onerror = function () { reject('The result could not be read.'); };
      xhr.send();
    });
  }

  const ready = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.dormelux;
      bridge.reply.connect(function (id, ok, type, payload) {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (!ok) { call.reject(String(payload)); return; }
        try {
          if (type === 'json') call.resolve(JSON.parse(payload));
          else if (type === 'rows') call.resolve(withRowObjects(JSON.parse(payload)));
          else if (type === 'base64') call.resolve(toBuffer(payload));
          else if (type === 'slot') readSlot(payload).then(call.resolve, call.reject);
          else call.reject('Unexpected answer from the program.');
        } catch (e) {
          call.reject('Unexpected answer from the program.');
        }
      });
      bridge.event.connect(function (name, payload) {
        const set = listeners.get(name);
        if (!set || set.size === 0) return;
        let value;
        try { value = JSON.parse(payload); } catch (e) { return; }
        for (const handler of Array.from(set)) {
          try { handler(value); } catch (e) { console.error(e); }
        }
      });
      // Each connect above reaches the program as a message of its own, and
      // events emitted before the program has read it are lost. The program
      // reads the page's messages in order: once this call is answered, the
      // subscriptions are in place, and only then is the bridge ready.
      bridge.invoke(key, 0, 'ready', '', '{}', function () { resolve(); });
    });
  });

  function call(kind, name, args) {
    let text;
    try { text = JSON.stringify(args === undefined ? {} : args); } catch (e) { return Promise.reject(String(e)); }
    return ready.then(function () {
      return new Promise(function (resolve, reject) {
        const id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        bridge.invoke(key, id, kind, String(name), text);
      });
    });
  }

  function listen(event, handler) {
    let set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    const entry = function (payload) { handler(payload); };
    set.add(entry);
    return ready.then(function () {
      return function () { set.delete(entry); };
    });
  }

  Object.defineProperty(window, '__dormelux', {
    value: Object.freeze({
      invoke: function (cmd, args) { return call('cmd', cmd, args); },
      shell: function (op, args) { return call('shell', op, args); },
      listen: listen,
      ready: ready,
    }),
    writable: false,
    configurable: false,
  });
})();
)JS";
  return script;
}

}  // namespace dlx
