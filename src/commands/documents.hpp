// The pieces of the document commands that are worth reaching on their own:
// the query form of `params`, the file name the server proposes, the
// refusal text, and the safe, never-overwriting save into a folder.
#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace dlx {

// Strings as they are, numbers as JSON text, booleans as "1"/"0"; null,
// arrays and objects give no pair. In key order.
std::vector<std::pair<std::string, std::string>> params_to_query_pairs(const nlohmann::json& params);

// The file name of a Content-Disposition value: a quoted name, or a token
// ending at ";". Nothing when there is none, or the value is not printable ASCII.
std::optional<std::string> content_disposition_file_name(std::optional<std::string_view> value);
// Whether a Content-Type value is application/pdf (parameters allowed).
bool is_pdf_content_type(std::optional<std::string_view> value);

// The user text for a refused document request.
std::string server_error_text(std::string_view body, int status);

// `text` with invalid UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The name with \ / : * ? " < > | and control characters replaced by "_".
std::string safe_file_name(std::string_view name);
// Stem and extension at the last ".", unless it is the first character; the
// extension is ".pdf" when there is none.
std::pair<std::string, std::string> split_file_name(std::string_view name);

// The name a saved document gets: the server's name when it ends in ".pdf"
// (any case) or has no extension (the save adds ".pdf"), else that name with
// ".pdf" added. The content was checked to be a PDF, so it must never be
// opened by whatever handles ".desktop" or ".html".
std::string pdf_file_name(std::string_view name);

// Writes `bytes` into `folder` under "<stem><ext>", else the first free
// "<stem> (<n>)<ext>" from n = 2. Each name is created with O_EXCL and
// O_NOFOLLOW, so an existing file, folder or symbolic link (even a dangling
// one) is never written through; names are kept within 255 bytes, cut at a
// UTF-8 boundary. The path written, or the system's error text.
Result<std::filesystem::path> save_new_file(const std::filesystem::path& folder, std::string_view name,
                                            std::span<const std::uint8_t> bytes);

}  // namespace dlx
