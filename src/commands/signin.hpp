// Sign-in and sign-out helpers that tests reach on their own.
#pragma once
#include <string>
#include <string_view>

namespace dlx {

// The typed server address as a base URL: white space trimmed, trailing '/'
// removed, "https://" put in front unless it starts with "http://" or
// "https://" (case-sensitive).
std::string normalize_server(std::string_view address);

// The text without leading and trailing Unicode white space.
std::string_view trim_space(std::string_view text);

// What the server lists this PC as: the host name, or "Linux PC" when it
// cannot be read or is not valid UTF-8.
std::string device_label();

}  // namespace dlx
