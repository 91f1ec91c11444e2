// Serves the embedded assets under dormelux://localhost/ with their exact
// MIME types, the bridge script, and one-time reads of large byte results.
#pragma once
#include <QByteArray>
#include <QPointer>
#include <QWebEngineUrlSchemeHandler>

#include "lib/assets.hpp"
#include "shell/bridge.hpp"

namespace dlx {

class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  AssetSchemeHandler(const AssetBundle& assets, QByteArray bridge_js, Bridge* bridge, QObject* parent = nullptr)
      : QWebEngineUrlSchemeHandler(parent), assets_(assets), bridge_js_(std::move(bridge_js)), bridge_(bridge) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const AssetBundle& assets_;
  QByteArray bridge_js_;
  QPointer<Bridge> bridge_;
};

// Registers the scheme with the web engine; must run before QApplication.
void register_asset_scheme();

}  // namespace dlx
