/*
 * Decides whether a parsed address belongs to the program and which address the window opens; each
 * start address passes is_own_origin when both get the same build flag.
 */
#include "shell/origin.hpp"

namespace dlx {

bool is_asset_origin(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String(asset_scheme) && url.host() == QLatin1String("localhost") &&
         url.port() == -1 && url.userInfo().isEmpty();
}

bool is_own_origin(const QUrl& url, bool development_build) {
  if (is_asset_origin(url)) return true;
  return development_build && url.isValid() && url.scheme() == QLatin1String("http") &&
         url.host() == QLatin1String("localhost") && url.port() == 1420 && url.userInfo().isEmpty();
}

QUrl start_url(bool development_build) {
  return development_build ? QUrl(QStringLiteral("http://localhost:1420/"))
                           : QUrl(QStringLiteral("dormelux://localhost/"));
}

}  // namespace dlx
