// The bridge in a real web view (the embedded page, the real scheme handler
// and bridge script) with a stand-in command handler: byte results arrive as
// ArrayBuffers by both transports and a large one can be read only once,
// answers from worker threads reach the page, text of any script arrives as
// it was sent, and event payloads arrive as data however they look (they are
// never spliced into script).
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <memory>
#include <optional>
#include <thread>

#include "lib/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/origin.hpp"
#include "shell/scheme_handler.hpp"

namespace dlx {
namespace {

const QString key = QString(64, QLatin1Char('7'));

// The page is waited for until it answers: these limits end only a wait that
// would never finish, however busy the machine.
constexpr int hang_limit_ms = 120000;

Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 31 + 7) & 0xff);
  return b;
}

// Characters of every width, and text that only looks like an escape.
const std::string wide_answer =
    R"({"rows":[{"party_name":"Chloé — Sakura Tours 株式会社","notes":"😀 \\u682a \" é","n":1.5}],"total":1})";

class BridgeInPage : public testing::Test {
 protected:
  void SetUp() override {
    profile = new QWebEngineProfile(qApp);
    bridge = new Bridge(key, false, qApp);
    bridge->set_command_handler([this](CommandCall call) { handle(std::move(call)); });
    profile->installUrlSchemeHandler(asset_scheme,
                                     new AssetSchemeHandler(compiled_assets(), bridge_script(key), bridge, profile));
    page = new QWebEnginePage(profile, profile);
    channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("dormelux"), bridge);
    page->setWebChannel(channel);
    bridge->set_page(page);
    QEventLoop loop;
    bool ok = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, &loop, [&](bool done) {
      ok = done;
      loop.quit();
    });
    QTimer::singleShot(hang_limit_ms, &loop, &QEventLoop::quit);
    page->load(QUrl(QStringLiteral("dormelux://localhost/")));
    loop.exec();
    ASSERT_TRUE(ok) << "the page did not load";
  }
  void TearDown() override {
    delete page;
    delete bridge;
    delete profile;
  }

  void handle(CommandCall call) {
    if (call.command == "bytes_small") return call.respond(Answer::raw(pattern(1000)));
    if (call.command == "bytes_large") return call.respond(Answer::raw(pattern(1 << 20)));
    if (call.command == "wide_text") return call.respond(Answer::json(wide_answer));
    if (call.command == "answer_text") {
      // Answers with the text it is given, as a command would write it.
      const QJsonObject args = QJsonDocument::fromJson(QByteArray::fromStdString(call.args_json)).object();
      return call.respond(Answer::json(args.value(QStringLiteral("text")).toString().toStdString()));
    }
    if (call.command == "from_worker") {
      // As an asynchronous command does: answered later, on another thread.
      std::thread([respond = std::move(call.respond)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        respond(Answer::json(R"({"worker":true})"));
      }).detach();
      return;
    }
    call.respond(Answer::error("Command " + call.command + " not found"));
  }

  // Runs an async function body in the page and returns its JSON result.
  // Each run has a result variable of its own, and a poll answered after its
  // run has ended writes only into that run's state (shared, so still alive),
  // never into the next run's.
  QJsonValue run(const QString& body, int timeout_ms = hang_limit_ms) {
    static int runs = 0;
    const QString result = QStringLiteral("__result%1").arg(++runs);
    page->runJavaScript(QStringLiteral("(async () => { %1 })().then("
                                       "(v) => { window.%2 = JSON.stringify({v}); },"
                                       "(e) => { window.%2 = JSON.stringify({e: String(e)}); });")
                            .arg(body, result));
    struct State {
      QString text;
      QEventLoop* loop = nullptr;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, state, result] {
      page->runJavaScript(QStringLiteral("window.%1 || ''").arg(result), [state](const QVariant& v) {
        if (v.toString().isEmpty() || !state->text.isEmpty()) return;
        state->text = v.toString();
        if (state->loop) state->loop->quit();
      });
    });
    poll.start(20);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    state->loop = nullptr;
    const QString text = state->text;
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    if (o.contains(QStringLiteral("e"))) ADD_FAILURE() << "page error: " << o.value(QStringLiteral("e")).toString().toStdString();
    if (text.isEmpty()) ADD_FAILURE() << "no answer from the page";
    return o.value(QStringLiteral("v"));
  }

  QWebEngineProfile* profile = nullptr;
  Bridge* bridge = nullptr;
  QWebEnginePage* page = nullptr;
  QWebChannel* channel = nullptr;
};

// Both byte transports: inline base64 and the one-time slot read.
TEST_F(BridgeInPage, ByteResultsArriveWhole) {
  for (const auto& [name, size] : {std::pair{"bytes_small", 1000}, std::pair{"bytes_large", 1 << 20}}) {
    const QJsonValue v = run(QStringLiteral(R"(
      const buf = await window.__dormelux.invoke('%1', {});
      if (!(buf instanceof ArrayBuffer)) return 'not an ArrayBuffer';
      const b = new Uint8Array(buf);
      for (let i = 0; i < b.length; i++) if (b[i] !== ((i * 31 + 7) & 255)) return 'byte ' + i;
      return b.length;)").arg(QLatin1String(name)));
    EXPECT_EQ(v.toInt(-1), size) << name << ": " << v.toString().toStdString();
  }
}

TEST_F(BridgeInPage, ALargeResultCanBeReadOnlyOnce) {
  // Take the slot token off the channel itself, as a second reader would.
  const QJsonValue v = run(QStringLiteral(R"(
    await window.__dormelux.ready;
    const token = await new Promise((resolve) => {
      new QWebChannel(qt.webChannelTransport, (ch) => {
        ch.objects.dormelux.reply.connect((id, ok, type, payload) => { if (id === 99) resolve(type + ':' + payload); });
        ch.objects.dormelux.invoke('%1', 99, 'cmd', 'bytes_large', '{}');
      });
    });
    const read = (path) => new Promise((resolve) => {
      const x = new XMLHttpRequest();
      x.open('GET', path);
      x.responseType = 'arraybuffer';
      x.onload = () => resolve(x.response.byteLength);
      x.onerror = () => resolve('refused');
      x.send();
    });
    const [type, id] = token.split(':');
    return [type, await read('/__dormelux/slot/' + id), await read('/__dormelux/slot/' + id)];)").arg(key));
  const QJsonArray a = v.toArray();
  ASSERT_EQ(a.size(), 3);
  EXPECT_EQ(a[0].toString(), QStringLiteral("slot"));
  EXPECT_EQ(a[1].toInt(), 1 << 20);
  EXPECT_EQ(a[2].toString(), QStringLiteral("refused"));
}

TEST_F(BridgeInPage, TextOfAnyScriptArrivesAsItWasSent) {
  const QJsonValue v = run(QStringLiteral("return await window.__dormelux.invoke('wide_text', {});"));
  EXPECT_EQ(v, QJsonDocument::fromJson(QByteArray::fromStdString(wide_answer)).object());
}

// What the channel carries: characters beyond U+00FF as escapes, all else as
// it was, and bytes that are no well-formed UTF-8 left to the decoder.
TEST(ChannelJsonText, EscapesOnlyCharactersBeyondLatin1) {
  const struct {
    std::string json;
    QString sent;
  } cases[] = {
      {R"(["plain \" text"])", QStringLiteral(R"(["plain \" text"])")},
      {"[\"Chlo\xc3\xa9 \xc3\xbf\"]", QString::fromUtf8("[\"Chlo\xc3\xa9 \xc3\xbf\"]")},
      {"[\"\xc4\x80\"]", QStringLiteral(R"(["\u0100"])")},
      {"[\"\xe6\xa0\xaa\xe2\x80\x94\"]", QStringLiteral(R"(["\u682a\u2014"])")},
      // Text of every kind between them goes over as it was.
      {"[\"Sakura \xe6\xa0\xaa Tours \xc3\xa9t\xc3\xa9 \\\" \xe2\x80\x94 end\"]",
       QString::fromUtf8("[\"Sakura \\u682a Tours \xc3\xa9t\xc3\xa9 \\\" \\u2014 end\"]")},
      {"[\"\xf0\x9f\x98\x80\"]", QStringLiteral(R"(["\ud83d\ude00"])")},
      {"[\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\"]", QStringLiteral(R"(["\uffff\udbff\udfff"])")},
      // A lone lead byte, a truncated sequence, an encoded surrogate, an overlong form.
      {"[\"\xe6 \xe6\xa0\"]", QString::fromUtf8("[\"\xe6 \xe6\xa0\"]")},
      {"[\"\xed\xa0\x80\xf0\x82\x82\xac\"]", QString::fromUtf8("[\"\xed\xa0\x80\xf0\x82\x82\xac\"]")},
  };
  for (const auto& c : cases) EXPECT_EQ(channel_json_text(c.json), c.sent) << c.json;
}

// Answers of every shape, as the rows go on the channel by position or as
// they are: nothing for an answer that is no list of rows alike.
const struct {
  std::string answer;
  std::optional<std::string> sent;
} rows_cases[] = {
    {R"({"ready":true,"rows":[{"_rid":"1","n":1.5,"s":"a\"b,}]"},{"_rid":"2","n":null,"s":"\\"}],"total":2})",
     R"([{"ready":true,"rows":[["1",1.5,"a\"b,}]"],["2",null,"\\"]],"total":2},["_rid","n","s"]])"},
    // Other members, nested values among them, go over as they are.
    {R"({"extra":{"a":[1,{"b":"]"}]},"rows":[{"x":true}],"more":[]})",
     R"([{"extra":{"a":[1,{"b":"]"}]},"rows":[[true]],"more":[]},["x"]])"},
    {" { \"rows\" : [ { \"a\" : 1 , \"b\" : -2e3 } ] } ", R"([{"rows":[[1,-2e3]]},["a","b"]])"},
    // Names the page must keep as members: escaped, repeated, "__proto__".
    {R"({"rows":[{"__proto__":1,"a\u0062":2,"a":3,"a":4}]})", R"([{"rows":[[1,2,3,4]]},["__proto__","a\u0062","a","a"]])"},
    // As they are: no rows, rows of other members or with nested values,
    // two lists of rows, not an object, broken text.
    {R"({"rows":[],"total":0})", std::nullopt},
    {R"({"total":0})", std::nullopt},
    {R"({"rows":[{}]})", std::nullopt},
    {R"({"rows":[{"a":1},{"b":1}]})", std::nullopt},
    {R"({"rows":[{"a":1,"b":2},{"b":2,"a":1}]})", std::nullopt},
    {R"({"rows":[{"a":1},{"a":1,"b":2}]})", std::nullopt},
    {R"({"rows":[{"a":1,"b":2},{"a":1}]})", std::nullopt},
    {R"({"rows":[{"a":{"b":1}}]})", std::nullopt},
    {R"({"rows":[{"a":[1]}]})", std::nullopt},
    {R"({"rows":[{"a":1}],"rows":[{"a":2}]})", std::nullopt},
    {R"({"rows":{"a":1}})", std::nullopt},
    {R"([{"rows":[{"a":1}]}])", std::nullopt},
    {R"({"rows":[{"a":1}]} x)", std::nullopt},
    {R"({"rows":[{"a":"unterminated}]})", std::nullopt},
    {R"({"rows":[{"a":1})", std::nullopt},
    {R"({"rows":[{"a":1},]})", std::nullopt},
    {"", std::nullopt},
};

TEST(RowsByPosition, WritesEachRowAsItsValuesOrLeavesTheAnswer) {
  for (const auto& c : rows_cases) EXPECT_EQ(rows_by_position(c.answer), c.sent) << c.answer;
}

// Whichever way an answer goes, the page gets the value the command wrote:
// the same members in the same order, each row an ordinary object.
TEST_F(BridgeInPage, AnswersWithRowsArriveAsTheCommandWroteThem) {
  QJsonArray texts;
  for (const auto& c : rows_cases) {
    if (QJsonDocument::fromJson(QByteArray::fromStdString(c.answer)).isNull()) continue;  // not JSON at all
    texts.append(QString::fromStdString(c.answer));
  }
  texts.append(QString::fromStdString(wide_answer));
  ASSERT_GT(texts.size(), 10);
  const QJsonValue v = run(QStringLiteral(R"(
    const texts = %1;
    const wrong = [];
    for (const text of texts) {
      const got = await window.__dormelux.invoke('answer_text', { text });
      const rows = Array.isArray(got.rows) ? got.rows : [];
      const plain = rows.every((r) => typeof r !== 'object' || r === null || Array.isArray(r) || Object.getPrototypeOf(r) === Object.prototype);
      if (JSON.stringify(got) !== JSON.stringify(JSON.parse(text)) || !plain) wrong.push(text + ' -> ' + JSON.stringify(got));
    }
    return wrong;)").arg(QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact))));
  EXPECT_EQ(v.toArray().size(), 0) << QJsonDocument(v.toArray()).toJson().toStdString();
}

TEST_F(BridgeInPage, AnswersFromWorkerThreadsReachThePage) {
  const QJsonValue v = run(QStringLiteral(R"(
    const all = await Promise.all(Array.from({length: 20}, () => window.__dormelux.invoke('from_worker', {})));
    return all.every((x) => x.worker === true) ? all.length : JSON.stringify(all);)"));
  EXPECT_EQ(v.toInt(-1), 20);
}

TEST_F(BridgeInPage, EventPayloadsArriveAsDataInOrder) {
  run(QStringLiteral(R"(
    window.__seen = [];
    // Once listen has resolved, every event emitted from then on reaches the page.
    await window.__dormelux.listen('status', (p) => window.__seen.push(p));
    // The last event emitted: once it is in, every one before it is.
    let allSeen;
    window.__allSeen = new Promise((resolve) => { allSeen = resolve; });
    await window.__dormelux.listen('other', () => allSeen());
    return true;)"));
  const std::vector<std::string> payloads = {
      R"({"state":"online","message":"</script><script>window.__pwned=1</script>"})",
      R"({"state":"offline","message":"'); window.__pwned = 1; ('"})",
      R"(["tables", "\u2028", "\\"])",
      R"(null)"};
  // From another thread, as the sync engine emits.
  std::thread([&] {
    for (const auto& p : payloads) bridge->post_event("status", p);
    bridge->post_event("other", R"({"ignored":true})");
  }).join();
  const QJsonValue v = run(QStringLiteral(R"(
    await window.__allSeen;
    return {seen: window.__seen, pwned: window.__pwned === 1};)"));
  const QJsonArray seen = v.toObject().value(QStringLiteral("seen")).toArray();
  ASSERT_EQ(seen.size(), 4);
  for (int i = 0; i < 4; ++i) {
    const QJsonDocument want = QJsonDocument::fromJson(QByteArray::fromStdString("[" + payloads[i] + "]"));
    EXPECT_EQ(QJsonArray{seen[i]}, want.array()) << payloads[i];
  }
  EXPECT_FALSE(v.toObject().value(QStringLiteral("pwned")).toBool());
}

}  // namespace
}  // namespace dlx

int main(int argc, char** argv) {
  dlx::register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
