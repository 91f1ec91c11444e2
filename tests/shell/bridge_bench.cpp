// Benchmark of the command bridge on its own (not a test: it prints figures).
// The real bridge, asset scheme and bridge script in a real web view, with a
// command handler that answers at once, so what is measured is the bridge:
// sequential round trips of about 100 bytes, and byte results of 1 MiB
// (through the one-time slot read) and of 64 KiB (inline base64), and reads
// of 1,500 rows as JSON (about 670 KB, the size of the Invoices list): names
// in Latin-1 only, and the same with one name in another script.
// Run inside a desktop session: tests/shell/desktop-session out/tests/shell/bridge_bench
#include <QApplication>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <string>

#include "lib/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/memory_trim.hpp"
#include "shell/origin.hpp"
#include "shell/scheme_handler.hpp"

using namespace dlx;

static const char* bench_js = R"JS(
(async () => {
  const b = window.__dormelux;
  await b.ready;
  const median = (xs) => [...xs].sort((x, y) => x - y)[Math.floor(xs.length / 2)];
  const p95 = (xs) => [...xs].sort((x, y) => x - y)[Math.ceil(xs.length * 0.95) - 1];
  const args = { pad: 'x'.repeat(80) };
  for (let i = 0; i < 100; i++) await b.invoke('bench_echo', args);
  const trips = [];
  for (let i = 0; i < 1000; i++) {
    const t = performance.now();
    await b.invoke('bench_echo', args);
    trips.push(performance.now() - t);
  }
  const bytes = async (name, size) => {
    const times = [];
    for (let i = 0; i < 21; i++) {
      const t = performance.now();
      const buf = await b.invoke(name, {});
      times.push(performance.now() - t);
      if (!(buf instanceof ArrayBuffer) || buf.byteLength !== size) throw new Error('wrong result ' + name);
    }
    return median(times);
  };
  const mib = await bytes('bench_mib', 1 << 20);
  const small = await bytes('bench_64k', 64 << 10);
  const rows = async (name) => {
    const times = [];
    for (let i = 0; i < 21; i++) {
      const t = performance.now();
      const answer = await b.invoke(name, {});
      times.push(performance.now() - t);
      if (!answer || answer.rows.length !== 1500 || answer.rows[1499].party_name !== 'Chloé "1499"') throw new Error('wrong result ' + name);
    }
    return median(times);
  };
  const latin = await rows('bench_rows');
  const wide = await rows('bench_rows_wide');
  window.__bench = { median: median(trips), p95: p95(trips), mib, small, rows: latin, rows_one_wide_name: wide };
})().catch((e) => { window.__bench = { error: String(e) }; });
)JS";

// A query answer the size of the Invoices list: 1,500 objects of 20 columns,
// with `odd_name` as the party of the eighth.
static std::string rows_answer(const std::string& odd_name) {
  std::string out = R"({"rows":[)";
  for (int i = 0; i < 1500; ++i) {
    if (i) out += ',';
    const std::string n = std::to_string(i);
    out += R"({"_rid":")" + n + R"(","_pending":0,"id":)" + n +
           R"(,"doc_type":"invoice","status":"issued","number":"INV-2026-)" + n +
           R"(","party_id":)" + n + R"(,"party_name":")" + (i == 7 ? odd_name : "Chloé") + R"( \")" + n +
           R"(\"","issue_date":"2026-11-02","due_date":"2026-12-02","currency":"EUR","total":1234.5,"paid_total":100,"tax_total":214.25,)"
           R"("notes":"Room 214, two nights, breakfast included","created_at":"2026-11-02 10:14:33","updated_at":"2026-11-02 10:14:33",)"
           R"("created_by":"frontdesk","reference":"BK-88231","folio_id":null})";
  }
  out += R"(],"total":20000,"ready":true})";
  return out;
}

int main(int argc, char** argv) {
  MemoryTrim::keep_freed_memory_until_trimmed();  // as the program does
  register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  auto* profile = new QWebEngineProfile(&app);  // off the record
  const QString key = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  auto* bridge = new Bridge(key, false, &app);
  const std::string latin_rows = rows_answer("Chloé");
  const std::string wide_rows = rows_answer("Sakura Tours 株式会社");
  bridge->set_command_handler([&](CommandCall call) {
    if (call.command == "bench_rows") return call.respond(Answer::json(latin_rows));
    if (call.command == "bench_rows_wide") return call.respond(Answer::json(wide_rows));
    if (call.command == "bench_mib") return call.respond(Answer::raw(Bytes(1 << 20, 7)));
    if (call.command == "bench_64k") return call.respond(Answer::raw(Bytes(64 << 10, 7)));
    call.respond(Answer::json(R"({"state":"online","message":"","server":"http://127.0.0.1:1","last_sync":1,"pending":0})"));
  });
  profile->installUrlSchemeHandler(asset_scheme, new AssetSchemeHandler(compiled_assets(), bridge_script(key), bridge, profile));
  QWebEngineView view;
  auto* page = new QWebEnginePage(profile, &view);
  view.setPage(page);
  QWebChannel channel;
  channel.registerObject(QStringLiteral("dormelux"), bridge);
  page->setWebChannel(&channel);
  bridge->set_page(page);
  view.resize(800, 600);
  view.show();

  QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool) {
    page->runJavaScript(QString::fromUtf8(bench_js));
    auto* poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
      page->runJavaScript(QStringLiteral("JSON.stringify(window.__bench || null)"), [&, poll](const QVariant& v) {
        const QString text = v.toString();
        if (text.isEmpty() || text == QLatin1String("null")) return;
        poll->stop();
        std::printf("%s\n", text.toUtf8().constData());
        app.quit();
      });
    });
    poll->start(100);
  });
  QTimer::singleShot(120000, &app, [&] {
    std::fprintf(stderr, "benchmark timed out\n");
    app.exit(1);
  });
  page->load(QUrl(QStringLiteral("dormelux://localhost/")));
  return app.exec();
}
