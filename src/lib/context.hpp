// The runtime context the shell starts from: the compiled-in manifest
// (identity, the one window, the page's policy, the default icon, the granted
// shell operations) and the embedded assets. All of it is fixed at build time.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assets.hpp"

namespace dlx {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowConfig {
  std::string label;
  bool create;
  std::string url;
  std::string title;
  int width, height;
  int min_width, min_height;
  bool center;
};

struct Icon {
  int width, height;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row by row
};

struct Capability {
  std::vector<std::string> windows;
  bool local_only;
  std::vector<std::string> grants;          // shell operations the page may call
  std::vector<std::string> open_url_allow;  // glob patterns, "*" any run
  std::vector<std::string> open_url_deny;
};

struct Manifest {
  Identity identity;
  PackageInfo package;
  WindowConfig window;
  std::vector<std::vector<std::string>> csp;  // directive name, then its sources
  std::string dev_url;
  std::vector<std::string> bundle_icons;
  Icon default_icon;
  Capability capability;
};

const Manifest& compiled_manifest();

struct AppContext {
  const Manifest* manifest = nullptr;
  const AssetBundle* assets = nullptr;
  bool has_default_icon() const { return manifest && !manifest->default_icon.rgba.empty(); }
};

// Builds the context from the compiled-in data; it has no failure of its own.
AppContext generate_context(const AssetBundle& assets);

// True when `url` matches the opener's scope: an allow pattern and no deny one.
bool url_in_scope(const Capability& capability, std::string_view url);

// "*" matches any run of characters, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace dlx
