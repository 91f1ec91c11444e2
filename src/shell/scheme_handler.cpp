/*
 * Answers web engine requests for the asset scheme. A request must first pass the host, port and
 * method checks; its path then selects the bridge script, a byte slot taken from the bridge, or an
 * entry of the asset bundle, tried in that order. Each path through the handler ends in one reply
 * or one failure on the job.
 */
#include "shell/scheme_handler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "shell/origin.hpp"

namespace dlx {

void register_asset_scheme() {
  QWebEngineUrlScheme scheme(asset_scheme);
  // Host syntax and SecureScheme give the page a secure context (randomUUID,
  // mediaDevices); the page's policy is never ignored.
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

void reply(QWebEngineUrlRequestJob* job, const QByteArray& mime, QByteArray bytes) {
  // The web engine reads the buffer after this returns, so the job owns it and deletes it with
  // itself.
  auto* buffer = new QBuffer(job);
  buffer->setData(std::move(bytes));
  buffer->open(QIODevice::ReadOnly);
  job->reply(mime, buffer);
}

}  // namespace

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // QUrl gives -1 when the URL names no port.
  if (url.host() != QLatin1String("localhost") || url.port() != -1) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  if (job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  // Decoded before any comparison, so "/a%20b" is looked up as "/a b".
  QString path = url.path(QUrl::FullyDecoded);
  if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");

  if (path == QLatin1String("/__dormelux/bridge.js")) {
    // Only the program's own pages get the key.
    if (!is_asset_origin(job->initiator()) && job->initiator().isValid()) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    reply(job, "text/javascript", bridge_js_);
    return;
  }
  if (path.startsWith(QLatin1String("/__dormelux/slot/"))) {
    // 17 is the prefix length: "/__dormelux/slot/ab" yields "ab". A bridge already destroyed reads
    // as null and ends as not found.
    auto bytes = bridge_ ? bridge_->take_slot(path.mid(17)) : std::nullopt;
    if (!bytes) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    reply(job, "application/octet-stream", std::move(*bytes));
    return;
  }

  const QByteArray key = path.toUtf8();
  // The view borrows from key, which must outlive the lookup.
  const AssetEntry* entry = assets_.find(std::string_view(key.constData(), key.size()));
  if (!entry) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto bytes = asset_bytes(*entry);
  if (!bytes) {
    job->fail(QWebEngineUrlRequestJob::RequestFailed);
    return;
  }
  // QByteArray copies the data here, so the reply does not depend on the local bytes.
  reply(job, QByteArray(entry->mime.data(), entry->mime.size()), QByteArray(bytes->data(), bytes->size()));
}

}  // namespace dlx
