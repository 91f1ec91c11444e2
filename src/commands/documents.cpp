// doc_fetch, doc_save and doc_email: server-rendered documents, fetched on
// demand and never stored by the program. They build their own requests on
// the shared HTTP client and make their own texts, because a document answer
// is a PDF, not the desk API's JSON.
//
// A saved file is created with O_EXCL under a name no file has yet, so two
// saves, another program or a planted link can never make one save
// overwrite something else.
#include "commands/documents.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "api/api.hpp"
#include "commands/bodies.hpp"
#include "state/app_state.hpp"
#include "util/utf8.hpp"
#include "util/json_limits.hpp"

namespace dlx {

namespace {

// Brings a document from the desk server to the page or into a folder, or asks the server to mail
// it. Fetch and save share one path: the kind is checked, the session copied, the request awaited,
// and the answer judged by body error, status and content type before its bytes are passed on. A
// save then turns the proposed name into a PDF name, cleans it, fits it to the byte limit and
// probes for a free one. Mailing sends its own POST and takes success from the JSON answer. The
// order of the checks decides which error text the user sees.
constexpr const char* ended_text = "Your session has ended. Please sign in again.";
constexpr std::size_t max_name_bytes = 255;

// Decodes one step at a time, so every caller works on whole characters. The loop ends only
// because each step reports a length of at least one.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    Utf8Step d = decode_utf8(text, i);
    out.push_back(d.cp);
    i += d.length;
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool printable_header(std::string_view value) {
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a
// code-point boundary.
std::string cut_utf8(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // text[end] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so the cut moves back: "aé" is 3 bytes, and a limit of 2 gives "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// "<stem><counter><ext>" within the name limit: the stem gives way first,
// an absurdly long extension only when the stem alone cannot.
std::string fitted_name(const std::string& stem, const std::string& counter, const std::string& ext) {
  std::string e = ext;
  // Keeps one byte free for the stem, so the subtraction on the next line cannot wrap below zero.
  // With no counter, a 300-byte extension is cut to at most 254 bytes.
  if (counter.size() + e.size() + 1 > max_name_bytes) e = cut_utf8(e, max_name_bytes - counter.size() - 1);
  return cut_utf8(stem, max_name_bytes - counter.size() - e.size()) + counter + e;
}

std::string errno_text(int err) { return std::system_category().message(err); }

// The kind goes into the request path unescaped, so only 1 to 40 characters from a-z and "_" pass;
// a slash, dot or "?" could otherwise change which address is asked for.
bool kind_ok(std::string_view kind) {
  if (kind.empty() || kind.size() > 40) return false;
  for (char c : kind)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

// Returns copies of both strings, so nothing refers into the shared session while a request is
// awaited and the session may change meanwhile.
std::optional<std::pair<std::string, std::string>> server_and_token(AppState& st) {
  return st.session.with([](const std::optional<Session>& s) -> std::optional<std::pair<std::string, std::string>> {
    if (!s) return std::nullopt;
    return std::make_pair(s->server, s->token);
  });
}

struct FetchedDocument {
  std::string bytes;
  std::string file_name;
};

// The arguments are taken by value because the coroutine still uses them after it has been
// suspended. The result is either a PDF with a usable name or the text to show.
boost::asio::awaitable<std::expected<FetchedDocument, std::string>> fetch_document(AppStatePtr st, std::string kind,
                                                                                    nlohmann::json params) {
  if (!kind_ok(kind)) co_return std::unexpected(std::string("unknown document"));
  auto session = server_and_token(*st);
  if (!session) co_return std::unexpected(std::string("Sign in to open this."));

  HttpRequest request;
  request.url = session->first + "/desk/v1/doc/" + kind;
  auto pairs = params_to_query_pairs(params);
  if (!pairs.empty()) request.url += "?" + form_urlencode(pairs);
  request.bearer = session->second;
  request.timeout = std::chrono::seconds(90);
  request.read_limit = ReadLimit::Document;
  if (!st->http) co_return std::unexpected(std::string("This needs a connection to the server."));
  HttpResult result = co_await st->http->request(std::move(request), boost::asio::use_awaitable);
  if (!result) co_return std::unexpected(std::string("This needs a connection to the server."));

  // Read before the body is moved out below. Without a usable header name the kind serves, so
  // "invoice" becomes "invoice.pdf".
  std::string file_name =
      content_disposition_file_name(result->header("content-disposition")).value_or(kind + ".pdf");
  bool pdf = is_pdf_content_type(result->header("content-type"));
  // A body that could not be read comes first, even before a 401, since the checks after it may
  // rely on the body.
  if (result->body_error) co_return std::unexpected(result->body_error->text);
  if (result->status == 401) co_return std::unexpected(std::string(ended_text));
  // Both conditions are needed: a page or JSON text sent with status 200 is not a document and
  // goes on to the error text.
  if (result->status < 400 && pdf) co_return FetchedDocument{std::move(result->body), std::move(file_name)};
  co_return std::unexpected(server_error_text(result->body, result->status));
}

Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

std::vector<std::pair<std::string, std::string>> params_to_query_pairs(const nlohmann::json& params) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Parameters that are not an object, null included, give no pairs, and the caller then adds no
  // "?" to the address.
  if (!params.is_object()) return pairs;
  // For example {"b":true,"a":5,"c":null} gives a=5 and b=1; c is dropped without an error.
  for (const auto& [key, value] : params.items()) {  // nlohmann keeps keys in byte order
    if (value.is_string())
      pairs.emplace_back(key, value.get<std::string>());
    else if (value.is_number())
      pairs.emplace_back(key, value.dump());
    else if (value.is_boolean())
      pairs.emplace_back(key, value.get<bool>() ? "1" : "0");
  }
  return pairs;
}

std::optional<std::string> content_disposition_file_name(std::optional<std::string_view> value) {
  if (!value || !printable_header(*value)) return std::nullopt;
  constexpr std::string_view marker = "filename=";
  // The "=" is part of the marker, so an extended "filename*=" parameter does not match. If it is
  // the only one, there is no name.
  std::size_t at = value->find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = value->substr(at + marker.size());
  // Ends the value before a second "filename=", so two names never run together.
  if (std::size_t next = rest.find(marker); next != std::string_view::npos) rest = rest.substr(0, next);
  std::size_t lead = rest.find_first_not_of(' ');
  rest = lead == std::string_view::npos ? std::string_view{} : rest.substr(lead);
  // A quoted name ends at its closing quote, a bare one at ";": parameters
  // after the name (size=, creation-date=) are not part of it.
  if (!rest.empty() && rest.front() == '"') {
    // The search starts at 1 to pass the opening quote. In filename="a;b.pdf"; size=9 the name
    // keeps its inner semicolon and becomes a;b.pdf; the strip below removes the quotes.
    std::size_t close = rest.find('"', 1);
    if (close != std::string_view::npos) rest = rest.substr(0, close + 1);
  } else {
    rest = rest.substr(0, rest.find(';'));
  }
  auto strip = [](char c) { return c == ' ' || c == '"' || c == ';'; };
  while (!rest.empty() && strip(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && strip(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

bool is_pdf_content_type(std::optional<std::string_view> value) {
  return value && printable_header(*value) && value->size() >= 15 && value->starts_with("application/pdf");
}

// Decodes and encodes again, so text that is already valid UTF-8 comes back unchanged.
std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : code_points(text)) append_utf8(out, cp);
  return out;
}

// Tries three sources in order: a non-empty "message" string in a JSON object, then the trimmed
// body itself, then a sentence with the status. JSON that does not parse is no object and simply
// falls through to the body.
std::string server_error_text(std::string_view body, int status) {
  ParsedJson read = parse_untrusted_json(body);
  const nlohmann::json& parsed = read.value;
  if (parsed.is_object()) {
    auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string() && !message->get<std::string>().empty())
      return message->get<std::string>();
  }
  // A short answer is shown as the server wrote it, JSON included: it is
  // what the server had to say about this document.
  auto cps = code_points(body);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && is_unicode_space(cps[begin])) ++begin;
  while (end > begin && is_unicode_space(cps[end - 1])) --end;
  std::string text;
  for (std::size_t i = begin; i < end; ++i) append_utf8(text, cps[i]);
  // The limit counts bytes after re-encoding, not characters. A leading "<" marks a markup page,
  // which is not shown: "<html>" with status 502 gives "The server answered 502."
  if (!text.empty() && text.size() <= 299 && text.front() != '<') return text;
  return "The server answered " + std::to_string(status) + ".";
}

// Replaces one character by one, so "a/b.pdf" becomes "a_b.pdf". With no slash left, the name
// cannot lead into another folder.
std::string safe_file_name(std::string_view name) {
  std::string out;
  for (char32_t cp : code_points(name)) {
    bool unsafe = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == U'\\' || cp == U'/' || cp == U':' ||
                  cp == U'*' || cp == U'?' || cp == U'"' || cp == U'<' || cp == U'>' || cp == U'|';
    append_utf8(out, unsafe ? U'_' : cp);
  }
  return out;
}

std::pair<std::string, std::string> split_file_name(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension: ".profile" is all stem and gets ".pdf".
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), ".pdf"};
  return {std::string(name.substr(0, dot)), "." + std::string(name.substr(dot + 1))};
}

std::string pdf_file_name(std::string_view name) {
  std::string ext = split_file_name(name).second;
  // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte can be.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".pdf") return std::string(name);
  // The addition makes ".pdf" the last extension, so "bill.html" becomes "bill.html.pdf", and the
  // save later splits it into "bill.html" and ".pdf".
  return std::string(name) + ".pdf";
}

Result<std::filesystem::path> save_new_file(const std::filesystem::path& folder, std::string_view name,
                                            std::span<const std::uint8_t> bytes) {
  auto [stem, ext] = split_file_name(safe_file_name(name));
  // Creating and removing both go through this descriptor, so they act on the same folder even if
  // its path is renamed or replaced in between.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail(errno_text(errno));

  int fd = -1;
  std::string chosen;
  // The create itself tests whether a name is free, leaving no gap between a check and its use.
  // With "a.pdf" and "a (2).pdf" present, the third try creates "a (3).pdf".
  for (std::uint64_t n = 1;; ++n) {
    chosen = fitted_name(stem, n == 1 ? "" : " (" + std::to_string(n) + ")", ext);
    fd = ::openat(dir, chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Only a taken name leads to another try. Any other failure, such as a full disk or a missing
    // permission, would repeat for every name and so ends the loop.
    if (fd >= 0 || errno != EEXIST) break;
  }
  // Kept at once, because the close below may overwrite errno.
  int open_errno = errno;
  if (fd < 0) {
    ::close(dir);
    return fail(errno_text(open_errno));
  }

  std::size_t done = 0;
  int write_errno = 0;
  // A write may take only part of the data, so each round continues after the bytes already
  // accepted. Empty input skips the loop and leaves an empty file.
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    // A write that accepts nothing sets no errno; it counts as EIO, since retrying could loop
    // forever.
    if (w <= 0) {
      write_errno = w < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  // Some file systems report a failed write only on close, so its result counts too, but an
  // earlier write error is kept as the real cause.
  if (::close(fd) != 0 && write_errno == 0) write_errno = errno;
  if (write_errno != 0) {
    // A half-written document is worse than none: the user would open it.
    ::unlinkat(dir, chosen.c_str(), 0);
    ::close(dir);
    return fail(errno_text(write_errno));
  }
  ::close(dir);
  return folder / chosen;
}

Task<> cmd_doc_fetch(AppStatePtr st, DocFetchArgs args) {
  auto doc = co_await fetch_document(st, std::move(args.kind), std::move(args.params));
  if (!doc) co_return error_result(doc.error());
  co_return bytes_result(to_bytes(doc->bytes));
}

Task<> cmd_doc_save(AppStatePtr st, AppHandle app, DocSaveArgs args) {
  auto doc = co_await fetch_document(st, std::move(args.kind), std::move(args.params));
  if (!doc) co_return error_result(doc.error());
  // The folder is looked up only after the fetch, so a document error is reported before a missing
  // folder.
  std::filesystem::path downloads = app.folders ? app.folders->downloads_dir() : std::filesystem::path();
  if (downloads.empty()) co_return error_result("unknown path");
  std::error_code made;
  std::filesystem::create_directories(downloads, made);  // a fresh account may have none yet
  if (made) co_return error_result("Could not save the file: " + made.message());

  // The bytes are a view into doc, which must stay alive and unchanged until the save returns.
  auto saved = save_new_file(downloads, pdf_file_name(doc->file_name), as_bytes(doc->bytes));
  if (!saved) co_return error_result("Could not save the file: " + saved.error().message);
  // A path may hold bytes that are not UTF-8, so the page gets a cleaned text while the opener
  // gets the real path.
  std::string path = lossy_utf8(saved->string());
  if (args.open && app.opener) (void)app.opener->open_path(*saved);  // the file is saved either way
  co_return json_result(nlohmann::json(path));
}

Task<> cmd_doc_email(AppStatePtr st, DocEmailArgs args) {
  if (!kind_ok(args.kind)) co_return error_result("unknown document");
  auto session = server_and_token(*st);
  if (!session) co_return error_result("Sign in to send this.");

  nlohmann::json body = nlohmann::json::object();  // keys sorted: note, params, to
  // A missing note or recipient is sent as an explicit null, so all three keys are present in each
  // request.
  body["note"] = args.note ? nlohmann::json(*args.note) : nlohmann::json();
  body["params"] = args.params;
  body["to"] = args.to ? nlohmann::json(*args.to) : nlohmann::json();

  HttpRequest request;
  request.method = "POST";
  request.url = session->first + "/desk/v1/doc/" + args.kind;
  request.headers.push_back({"Content-Type", "application/json"});
  // The replace handler matters: by default dump throws on invalid UTF-8 in a string, here it
  // writes a replacement character.
  request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  request.bearer = session->second;
  request.timeout = std::chrono::seconds(90);
  request.read_limit = ReadLimit::Document;
  if (!st->http) co_return error_result("Sending needs a connection to the server.");
  HttpResult result = co_await st->http->request(std::move(request), boost::asio::use_awaitable);
  if (!result) co_return error_result("Sending needs a connection to the server.");
  if (result->body_error) co_return error_result(result->body_error->text);
  if (result->status == 401) co_return error_result(ended_text);

  // A body nested too deeply is not read as JSON either: what is shown then
  // comes from the status.
  ParsedJson parsed = parse_untrusted_json(result->body);
  nlohmann::json& answer = parsed.value;
  if (answer.is_discarded()) co_return error_result(server_error_text(result->body, result->status));
  std::string message;
  // Stays false unless "success" is a boolean true, so a missing or differently typed member never
  // counts as sent, whatever the status.
  bool sent = false;
  if (answer.is_object()) {
    if (auto m = answer.find("message"); m != answer.end() && m->is_string()) message = m->get<std::string>();
    if (auto s = answer.find("success"); s != answer.end() && s->is_boolean()) sent = s->get<bool>();
  }
  // {"success":true} answers "Sent."; {"success":false,"message":"No address"} answers the error
  // "No address".
  if (sent) co_return json_result(nlohmann::json(message.empty() ? std::string("Sent.") : message));
  if (!message.empty()) co_return error_result(message);
  co_return error_result(server_error_text(result->body, result->status));
}

}  // namespace dlx
