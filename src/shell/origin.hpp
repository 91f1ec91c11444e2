// Which pages count as the program's own: the asset origin (and, in a
// development build only, the development server). Compared as parsed
// scheme, host and port, never as a text prefix, so that look-alike
// addresses ("dormelux://localhost.example") get nothing.
#pragma once
#include <QUrl>

namespace dlx {

inline constexpr const char* asset_scheme = "dormelux";

bool is_asset_origin(const QUrl& url);
bool is_own_origin(const QUrl& url, bool development_build);

// The address the window opens.
QUrl start_url(bool development_build);

}  // namespace dlx
