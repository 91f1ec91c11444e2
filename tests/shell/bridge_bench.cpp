// Benchmark of the command bridge on its own (not a test: it prints figures).
// The real bridge, asset scheme and bridge script in a real web view, with a
// command handler that answers at once, so what is measured is the bridge:
// sequential round trips of about 100 bytes, and byte results of 1 MiB
// (through the one-time slot read) and of 64 KiB (inline base64).
// Run inside a desktop session: tests/shell/desktop-session out/tests/shell/bridge_bench
#include <QApplication>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>

#include "lib/assets.hpp"
#include "shell/bridge.hpp"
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
  window.__bench = { median: median(trips), p95: p95(trips), mib, small };
})().catch((e) => { window.__bench = { error: String(e) }; });
)JS";

int main(int argc, char** argv) {
  register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  auto* profile = new QWebEngineProfile(&app);  // off the record
  const QString key = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  auto* bridge = new Bridge(key, false, &app);
  bridge->set_command_handler([](CommandCall call) {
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
