// Lookup and decompression of the embedded table.
#include "lib/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace dlx {

const AssetEntry* AssetBundle::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

std::vector<std::string_view> AssetBundle::script_hashes(std::string_view page_key) const {
  std::vector<std::string_view> out(global_hashes.begin(), global_hashes.end());
  if (page_key == "/index.html") out.insert(out.end(), index_hashes.begin(), index_hashes.end());
  return out;
}

Result<std::string> asset_bytes(const AssetEntry& entry) {
  std::string out(entry.plain_size, '\0');
  std::size_t size = out.size();
  // One byte of slack would let an over-long stream pass unnoticed, so decode
  // into exactly the recorded size and check the stream ended there.
  auto rc = BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) return fail("asset " + std::string(entry.key) + " does not decompress");
  if (size != entry.plain_size) return fail("asset " + std::string(entry.key) + " has the wrong size");
  return out;
}

}  // namespace dlx
