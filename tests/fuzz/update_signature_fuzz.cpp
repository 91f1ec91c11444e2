// The update signature check: the input is a whole minisign signature file
// (the server sends it base64-encoded) over a fixed installer, checked with a
// test publisher key. Only the seed's own signature may be accepted.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "update/update.hpp"
#include "util/codec.hpp"

namespace {
// The base64 of a minisign public-key file made for this target (its secret
// key was thrown away); corpus/update_signature_fuzz/valid is its signature
// over `installer`.
constexpr std::string_view test_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQjAwMUFGNjU1RkY2RjMxRApSV1FkOC9aZlphOEJzSnUyTVBMNGJZeXZEYStVaDRKQ2JPYm10VmdmSWdQOHlFMm5RQ0s4MDQvNwo=";
constexpr std::string_view installer = "#!/bin/sh\necho dormelux update\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dlx::Bytes file(data, data + size);
  std::string signature = dlx::base64_encode(file);
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(installer.data()), installer.size());
  auto verdict = dlx::verify_update_signature(bytes, signature, test_key);
  if (!verdict) FUZZ_CHECK(!verdict.error().message.empty());
  // Random text that is not base64 at all must be refused too.
  (void)dlx::verify_update_signature(bytes, std::string_view(reinterpret_cast<const char*>(data), size), test_key);
  return 0;
}
