// Document names from the server: the Content-Disposition value, the file
// name made safe and always ending in ".pdf", the Content-Type check, and
// the refusal text made from an answer's body.
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/documents.hpp"
#include "fuzz_check.hpp"
#include "util/utf8.hpp"

namespace {
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string name = dlx::content_disposition_file_name(text).value_or("statement.pdf");
  for (char c : name) FUZZ_CHECK(c == '\t' || (c >= 32 && c <= 126));
  // The name of the file a save writes: no separator, no control character,
  // and the extension a PDF viewer opens, whatever the server proposed.
  for (std::string_view candidate : {std::string_view(name), text}) {
    std::string safe = dlx::safe_file_name(dlx::pdf_file_name(candidate));
    FUZZ_CHECK(dlx::is_valid_utf8(safe));
    FUZZ_CHECK(safe.find('/') == std::string::npos && safe.find('\0') == std::string::npos);
    auto [stem, ext] = dlx::split_file_name(safe);
    FUZZ_CHECK(lower(ext) == ".pdf");
  }

  (void)dlx::is_pdf_content_type(text);
  std::string refusal = dlx::server_error_text(text, 502);
  FUZZ_CHECK(!refusal.empty() && dlx::is_valid_utf8(refusal));
  return 0;
}
