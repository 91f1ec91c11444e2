// Documents against our desk server: the file name and content type the
// server sends, its refusal texts, the query of the parameters, saving into
// Downloads without ever overwriting, and e-mailing.
#include <sys/stat.h>

#include "api/api.hpp"
#include "commands/documents.hpp"
#include "docs/docs_fixture.hpp"

namespace dlx::test {
namespace {

// Stands in for the document in the scripted answers and is compared byte for byte with what was
// saved or fetched. The newline at its end matters: the 500 row of the response table expects this
// text without it, and at 35 bytes the text is short enough to be shown whole.
const std::string pdf_body = "%PDF-1.4\n1 0 obj\n<<>>\nendobj\n%%EOF\n";
// Expected for a 401 from both doc_fetch and doc_email, whatever the body says: the rows that use
// it carry a message or even success true, and neither may show through.
const std::string ended = "Your session has ended. Please sign in again.";

// A test here queues a scripted answer, sends a command through the dispatcher, and checks the
// answer, the Downloads folder, the fake opener or the server's request log. Without a matching
// script the desk server answers by itself. Scripts, saved files and the session last until the
// test ends, so the order of the steps within a test matters.
class DocumentsTest : public DocsFixture {
 protected:
  // The next statement download answers with these headers and body.
  void script_statement(const nlohmann::json& headers, int status = 200, const std::string& body = pdf_body) {
    // Limited to GET and to one use, so a table loop queues a fresh answer for each row and
    // nothing is left over to answer the next one.
    script({{"method", "GET"}, {"path", "/desk/v1/doc/statement"}, {"times", 1}, {"status", status},
            {"headers", headers}, {"body", body}});
  }
  // Leaves `open` false unless asked, so that a test about names or folders does not also involve
  // the opener.
  nlohmann::json save_args(bool open = false) {
    return {{"kind", "statement"}, {"params", {{"account", "4000"}}}, {"open", open}};
  }
};

struct NameCase {
  std::optional<std::string> disposition;  // nothing: no Content-Disposition header
  std::string saved;                       // the file name saved in Downloads
};

// A quoted name ends at its closing quote, an unquoted one at the semicolon, and the first of two
// names wins. An empty name, an upper-case FILENAME, a non-ASCII byte or no name at all falls back
// to the kind plus ".pdf".
TEST_F(DocumentsTest, TheSavedNameComesFromContentDisposition) {
  // Characters unfit for a file name are replaced one for one: in the "evil" row two backslashes
  // and the five characters |*?<> become two and five underscores. ".pdf" is added unless the name
  // already has that extension in either case. A bare ".pdf" counts as a name without an
  // extension, hence ".pdf.pdf".
  const std::vector<NameCase> cases = {
      {"attachment; filename=\"Bill 12.pdf\"", "Bill 12.pdf"},
      {"inline; filename=report.pdf", "report.pdf"},
      {"attachment; filename=\"a.pdf\"; size=10", "a.pdf"},
      {"attachment; filename=b.pdf; size=10", "b.pdf"},
      {"attachment;filename=  \"c.pdf\"  ", "c.pdf"},
      {"attachment; filename=\"d.pdf\"; filename=\"e.pdf\"", "d.pdf"},
      {"attachment; filename=\"\"", "statement.pdf"},
      {"attachment", "statement.pdf"},
      {"attachment; FILENAME=\"f.pdf\"", "statement.pdf"},
      {"attachment; filename=\"Rechnung-\xC3\xBC.pdf\"", "statement.pdf"},  // a byte outside printable ASCII
      {std::nullopt, "statement.pdf"},
      {"attachment; filename=\"a/b:c.pdf\"", "a_b_c.pdf"},
      {"attachment; filename=\"..\\..\\evil|*?<>.pdf\"", ".._.._evil_____.pdf"},
      {"attachment; filename=\"Folio 12\"", "Folio 12.pdf"},
      {"attachment; filename=\".pdf\"", ".pdf.pdf"},
      {"attachment; filename=\"tab\there.pdf\"", "tab_here.pdf"},
      // The content was checked to be a PDF: it never gets a name that
      // another program would open.
      {"attachment; filename=\"x.desktop\"", "x.desktop.pdf"},
      {"attachment; filename=\"x.html\"", "x.html.pdf"},
      {"attachment; filename=\"a.tar.gz\"", "a.tar.gz.pdf"},
      {"attachment; filename=\"Report.PDF\"", "Report.PDF"},
      {"attachment; filename=\"x.pdf.sh\"", "x.pdf.sh.pdf"},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposition.value_or("(none)"));
    nlohmann::json headers = {{"Content-Type", "application/pdf"}};
    // Leaves the header out altogether for the nullopt row, which is a different case from a
    // header that has no filename in it.
    if (c.disposition) headers["Content-Disposition"] = *c.disposition;
    script_statement(headers);
    nlohmann::json path = json_of("doc_save", save_args());
    ASSERT_TRUE(path.is_string());
    std::filesystem::path saved = path.get<std::string>();
    // Shows that a slash or ".." in the sent name did not lead to another folder.
    EXPECT_EQ(saved.parent_path(), folders_->downloads);
    EXPECT_EQ(saved.filename().string(), c.saved);
    EXPECT_EQ(read_file(saved), pdf_body);
    // Several rows expect "statement.pdf". With the previous file still there, the next one would
    // be saved as "statement (2).pdf".
    std::filesystem::remove(saved);
  }
}

struct ResponseCase {
  int status;
  std::string content_type;
  std::string body;
  std::optional<std::string> error;  // nothing: the body is the document
};

// The status is judged before the content type: a 500 that carries a PDF is an error, and its body
// is then treated as message text. Below 400 an HTML or JSON body is refused too, which is why a
// failure can read "The server answered 200."
TEST_F(DocumentsTest, OnlyAPdfBelow400IsADocument) {
  const std::vector<ResponseCase> cases = {
      {200, "application/pdf", pdf_body, std::nullopt},
      {200, "application/pdf; charset=binary", pdf_body, std::nullopt},
      {203, "application/pdf", pdf_body, std::nullopt},
      {200, "text/html; charset=utf-8", "<html><body>Sign in</body></html>", "The server answered 200."},
      {200, "APPLICATION/PDF", "not a pdf", "not a pdf"},
      {200, "application/json", R"({"ok":false,"message":"The folio is closed."})", "The folio is closed."},
      {404, "application/json", R"({"ok":false,"error":"not_found","message":"No such folio."})", "No such folio."},
      {404, "text/plain", "Not found", "Not found"},
      {404, "text/plain", std::string(300, 'x'), "The server answered 404."},
      {500, "application/pdf", pdf_body, pdf_body.substr(0, pdf_body.size() - 1)},  // trimmed text
      {502, "text/html", "  \n<html>Bad gateway</html>", "The server answered 502."},
      {401, "application/json", R"({"ok":false,"message":"Sign in again."})", ended},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.content_type);
    script_statement({{"Content-Type", c.content_type}}, c.status, c.body);
    // Uses call() and not bytes_of() or error_of(), because the row decides which kind of answer
    // is right.
    Answer a = call("doc_fetch", {{"kind", "statement"}, {"params", nlohmann::json::object()}});
    if (c.error) {
      EXPECT_EQ(a.kind, Answer::Kind::error);
      EXPECT_EQ(a.text, *c.error);
    } else {
      ASSERT_EQ(a.kind, Answer::Kind::bytes) << a.text;
      EXPECT_EQ(std::string(a.bytes.begin(), a.bytes.end()), c.body);
    }
  }
  // A 401 is only reported: the session stays for the sync engine to end.
  EXPECT_TRUE(session());
}

TEST_F(DocumentsTest, TheRealServersDocumentArrivesWithTheBearerAndTheQuery) {
  Session s = sign_in();
  // Covers each JSON type once. Booleans become 1 and 0, numbers and strings keep their text, and
  // null, the array `c` and the object `h` are dropped, so b, c and h are absent from the query
  // expected below.
  std::string bytes = bytes_of("doc_fetch", {{"kind", "document"},
                                             {"params", {{"a", true}, {"b", nullptr}, {"c", {1, 2}}, {"d", 2},
                                                         {"e", "x y"}, {"f", -2.5}, {"g", false}, {"h", {{"x", 1}}}}}});
  EXPECT_TRUE(bytes.starts_with("%PDF-")) << bytes.substr(0, 20);
  auto seen = requests_to("/desk/v1/doc/document");
  // Stops the test here if the count is off, since the lines below index the first request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["query"], "a=1&d=2&e=x+y&f=-2.5&g=0");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + s.token);
}

// The pairs come out sorted because a nlohmann::json object keeps its keys in order: "z" is
// written first and arrives last.
TEST(DocumentQuery, ParametersBecomePairsInKeyOrder) {
  auto pairs = params_to_query_pairs({{"z", "last"}, {"a", true}, {"b", nullptr}, {"c", nlohmann::json::array()},
                                      {"d", 2}, {"e", "x y"}, {"m", 1e21}, {"n", -7}});
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "1"}, {"d", "2"}, {"e", "x y"}, {"m", "1e+21"}, {"n", "-7"}, {"z", "last"}};
  EXPECT_EQ(pairs, want);
  EXPECT_TRUE(params_to_query_pairs(nlohmann::json::object()).empty());
  // The plus sign of "1e+21" has to become %2B, because a bare plus stands for a space in this
  // encoding, as in "x+y".
  EXPECT_EQ(form_urlencode(pairs), "a=1&d=2&e=x+y&m=1e%2B21&n=-7&z=last");
}

struct ErrorTextCase {
  std::string body;
  int status;
  std::string text;
};

// A non-empty string in `message` wins. Otherwise the trimmed body is shown if it is under 300
// bytes and is not an HTML page, and failing that the status. Length counts after trimming and
// after bad bytes are replaced: 299 letters amid 5 bytes of white space still show, while 296
// letters and one bad byte make 299 and just fit.
TEST(ServerErrorText, ShortTextsShowLongOrHtmlOnesGiveTheStatus) {
  const std::vector<ErrorTextCase> cases = {
      {R"({"message":"Folio closed."})", 404, "Folio closed."},
      // A short JSON answer without a message is shown as the server wrote it.
      {R"({"message":""})", 404, R"({"message":""})"},
      {R"({"message":5,"error":"x"})", 400, R"({"message":5,"error":"x"})"},
      {R"( {"ok":false,"error":"folio_closed"} )", 409, R"({"ok":false,"error":"folio_closed"})"},
      {"\"closed\"", 409, "\"closed\""},
      {std::string(100000, '[') + std::string(100000, ']'), 500, "The server answered 500."},
      {std::string(299, 'a'), 404, std::string(299, 'a')},
      {std::string(300, 'a'), 404, "The server answered 404."},
      {"  " + std::string(299, 'b') + "\n\t ", 404, std::string(299, 'b')},
      {std::string(297, 'c') + "\xFF", 404, "The server answered 404."},  // 297 + U+FFFD is 300 bytes
      {std::string(296, 'c') + "\xFF", 404, std::string(296, 'c') + "\xEF\xBF\xBD"},
      {"<html><body>Oops</body></html>", 500, "The server answered 500."},
      {" \n <!doctype html>", 502, "The server answered 502."},
      {"", 503, "The server answered 503."},
      {" \r\n\t", 503, "The server answered 503."},
      {"\xC2\xA0 Not found \xE3\x80\x80", 404, "Not found"},  // Unicode white space
      {"bad \xC3( byte", 400, "bad \xEF\xBF\xBD( byte"},
      {"[1,2]", 400, "[1,2]"},
      {"[1,2", 400, "[1,2"},  // not JSON: shown as the text it is
  };
  for (const auto& c : cases) {
    // Cut to 40 bytes so that a failure in the row of 200000 brackets does not flood the output.
    SCOPED_TRACE(c.body.substr(0, 40));
    EXPECT_EQ(server_error_text(c.body, c.status), c.text);
  }
}

// Unlike the name test, this one keeps the saved files, so the rows depend on their order: the
// first "x.pdf" finds (2) taken and becomes (3), and the last one then has to become (4).
TEST_F(DocumentsTest, SavingNeverReplacesWhatIsInDownloads) {
  sign_in();
  auto downloads = folders_->downloads;
  write_file(downloads / "x.pdf", "mine");
  write_file(downloads / "x (2).pdf", "mine too");
  // A folder takes up a name just as a file does, so the document must move on to "folder
  // (2).pdf".
  std::filesystem::create_directory(downloads / "folder.pdf");
  // A dangling link: following it would create a file elsewhere.
  std::filesystem::create_directories(dir_ / "elsewhere");
  // A check that follows links would report this name as free, since the target does not exist.
  // The name must count as taken by the link itself.
  std::filesystem::create_symlink(dir_ / "elsewhere" / "planted.pdf", downloads / "link.pdf");

  struct Case {
    std::string name, saved;
  };
  for (const Case& c : std::vector<Case>{{"x.pdf", "x (3).pdf"}, {"folder.pdf", "folder (2).pdf"},
                                         {"link.pdf", "link (2).pdf"}, {"x.pdf", "x (4).pdf"}}) {
    SCOPED_TRACE(c.name);
    script_statement({{"Content-Type", "application/pdf"}, {"Content-Disposition", "attachment; filename=\"" + c.name + "\""}});
    nlohmann::json path = json_of("doc_save", save_args());
    ASSERT_TRUE(path.is_string());
    EXPECT_EQ(path.get<std::string>(), (downloads / c.saved).string());
    EXPECT_EQ(read_file(downloads / c.saved), pdf_body);
  }
  EXPECT_EQ(read_file(downloads / "x.pdf"), "mine");
  EXPECT_EQ(read_file(downloads / "x (2).pdf"), "mine too");
  EXPECT_TRUE(std::filesystem::is_directory(downloads / "folder.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere" / "planted.pdf"));
  EXPECT_TRUE(opener_->paths().empty());  // open was false
}

// A file name may have 255 bytes. With ".pdf" that leaves 251 for the stem, and as each "é" takes
// two, 250 of them fit, 254 in all. With " (2).pdf" 247 are left, 246 fit, and the total is 254
// again.
TEST(SaveNewFile, LongNamesAreCutAtACharacterBoundary) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dormelux-save-XXXXXX").string();
  // mkdtemp writes the folder's final name over the X's in `pattern`, so the path may be read from
  // it only after this call.
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  std::filesystem::path folder = pattern;
  std::string stem;
  for (int i = 0; i < 150; ++i) stem += "\xC3\xA9";  // 300 bytes of "é"
  std::vector<std::string> names;
  // Asks for the same long name three times, so the second and third also have to make room for a
  // number.
  for (int i = 0; i < 3; ++i) {
    auto saved = save_new_file(folder, stem + ".pdf", as_bytes("data"));
    ASSERT_TRUE(saved) << saved.error().message;
    names.push_back(saved->filename().string());
  }
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), 255u);
    // The lower bound catches a cut that throws away more of the name than the limit requires.
    EXPECT_GE(name.size(), 250u);
    // Half a character would be invalid UTF-8, and lossy_utf8 would return a replacement character
    // in its place, making the two differ.
    EXPECT_EQ(lossy_utf8(name), name);  // no character was cut in half
    EXPECT_TRUE(name.ends_with(".pdf"));
  }
  // The number has to survive the cut. Were it cut off with the end of the stem, the later names
  // would be the first one again.
  EXPECT_TRUE(names[1].ends_with(" (2).pdf"));
  EXPECT_TRUE(names[2].ends_with(" (3).pdf"));
  EXPECT_EQ(entries(folder).size(), 3u);
  // An extension that alone is too long still yields a name the system takes.
  auto odd = save_new_file(folder, "a." + std::string(400, 'p'), as_bytes("data"));
  ASSERT_TRUE(odd) << odd.error().message;
  EXPECT_LE(odd->filename().string().size(), 255u);
  std::filesystem::remove_all(folder);
}

TEST_F(DocumentsTest, OpeningTheSavedFileIsOptionalAndItsFailureIgnored) {
  sign_in();
  nlohmann::json first = json_of("doc_save", save_args(true));
  ASSERT_TRUE(first.is_string());
  ASSERT_EQ(opener_->paths().size(), 1u);
  EXPECT_EQ(opener_->paths()[0].string(), first.get<std::string>());
  // Stays in force for later calls. The opener still records the path, but reports a failure that
  // doc_save must not pass on.
  opener_->fail_with("no program for PDF files");
  nlohmann::json second = json_of("doc_save", save_args(true));
  ASSERT_TRUE(second.is_string());
  // The first file is still in Downloads, so the second save has to pick another name.
  EXPECT_NE(second, first);
  EXPECT_TRUE(std::filesystem::exists(second.get<std::string>()));
}

TEST_F(DocumentsTest, SaveFailuresSayWhatWentWrong) {
  sign_in();
  // Passed through call(), because error_of() has no way to hand over a different AppHandle.
  AppHandle no_folders{window_, opener_, nullptr};
  Answer a = call("doc_save", save_args(), no_folders);
  EXPECT_EQ(a.text, "unknown path");
  write_file(dir_ / "a-file", "x");
  // "a-file" is a regular file, so no folder can be created beneath it, and the system's own
  // reason ends up in the message. The commands ask this same folders object, so the change takes
  // effect at once.
  folders_->downloads = dir_ / "a-file" / "Downloads";
  EXPECT_EQ(error_of("doc_save", save_args()), "Could not save the file: Not a directory");
}

TEST_F(DocumentsTest, AMissingDownloadsFolderIsCreated) {
  sign_in();
  // Neither "home" nor "Downloads" exists yet, so both levels have to be created.
  folders_->downloads = dir_ / "home" / "Downloads";
  nlohmann::json path = json_of("doc_save", save_args());
  ASSERT_TRUE(path.is_string()) << path;
  EXPECT_EQ(std::filesystem::path(path.get<std::string>()).parent_path(), folders_->downloads);
  EXPECT_TRUE(read_file(path.get<std::string>()).starts_with("%PDF-"));
}

// The test starts signed out, which makes the order of the checks visible: the lock first, then
// the kind, then the session. A bad kind is therefore "unknown document" and not a request to sign
// in.
TEST_F(DocumentsTest, RefusalsBeforeAnyRequest) {
  const std::string forty(40, 'k');
  // The kind rule: 1 to 40 of a-z and "_".
  for (const std::string kind : {std::string(41, 'k'), std::string(), std::string("Statement"),
                                 std::string("call-report"), std::string("report2"), std::string("a b")}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(error_of("doc_fetch", {{"kind", kind}, {"params", nlohmann::json::object()}}), "unknown document");
    EXPECT_EQ(error_of("doc_email", {{"kind", kind}, {"params", nlohmann::json::object()}}), "unknown document");
  }
  // Forty letters is the longest kind allowed. It passes the kind check and gets as far as the
  // missing session.
  EXPECT_EQ(error_of("doc_fetch", {{"kind", forty}, {"params", nlohmann::json::object()}}), "Sign in to open this.");
  EXPECT_EQ(error_of("doc_save", {{"kind", forty}, {"params", nlohmann::json::object()}, {"open", false}}),
            "Sign in to open this.");
  EXPECT_EQ(error_of("doc_email", {{"kind", forty}, {"params", nlohmann::json::object()}}), "Sign in to send this.");
  EXPECT_TRUE(server_.requests().empty());

  // Set last, because the lock holds from here on. "BAD" would otherwise give "unknown document",
  // so the answer "locked" shows that the lock is checked first.
  st_->pin_locked.with([](bool& locked) { locked = true; });
  EXPECT_EQ(error_of("doc_fetch", {{"kind", "BAD"}, {"params", nlohmann::json::object()}}), "locked");
}

TEST_F(DocumentsTest, ConnectionAndBodyFailures) {
  sign_in_offline();
  EXPECT_EQ(error_of("doc_fetch", {{"kind", "statement"}, {"params", nlohmann::json::object()}}),
            "This needs a connection to the server.");
  EXPECT_EQ(error_of("doc_email", {{"kind", "statement"}, {"params", nlohmann::json::object()}}),
            "Sending needs a connection to the server.");

  sign_in();
  // Names no method and lasts for two requests, so it serves both the GET of doc_fetch and the
  // POST of doc_email. The connection drops after 100 of the 20000 bytes.
  script({{"path", "/desk/v1/doc/statement"}, {"times", 2}, {"content_type", "application/pdf"},
          {"body", std::string(20000, 'p')}, {"drop_after_bytes", 100}});
  for (const char* command : {"doc_fetch", "doc_email"}) {
    SCOPED_TRACE(command);
    std::string text = error_of(command, {{"kind", "statement"}, {"params", nlohmann::json::object()}});
    EXPECT_FALSE(text.empty());
    // The server was reached here, so the wording for a refused connection would mislead. The
    // exact text is left open.
    EXPECT_EQ(text.find("connection to the server"), std::string::npos) << text;
  }
  EXPECT_TRUE(entries(folders_->downloads).empty());
}

// A server that streams without end: documents are read within their cap
// (a small one stands in for the real 100 MiB), and nothing is saved.
TEST_F(DocumentsTest, ADocumentWithoutEndFailsWithASentence) {
  // 1 << 20 is 1048576 bytes, the "1 MiB" in the expected sentence. The text follows from this
  // cap, so the two must change together.
  read_within({.document_bytes = 1 << 20});
  sign_in();
  const std::string over = "The server's answer is larger than 1 MiB.";
  script({{"path", "/desk/v1/doc/statement"}, {"endless_body", true}, {"content_type", "application/pdf"}});
  const nlohmann::json statement = {{"kind", "statement"}, {"params", nlohmann::json::object()}};
  EXPECT_EQ(error_of("doc_fetch", statement), over);
  nlohmann::json save = statement;
  // Asks for the file to be opened, so that the empty opener list at the end proves something.
  save["open"] = true;
  EXPECT_EQ(error_of("doc_save", save), over);
  EXPECT_EQ(error_of("doc_email", statement), over);
  EXPECT_TRUE(entries(folders_->downloads).empty());
  EXPECT_TRUE(opener_->paths().empty());
}

struct EmailCase {
  int status;
  std::string body;
  bool sent;
  std::string text;
};

// What counts is `success` being the JSON value true: the string "true" is a refusal, and a 500
// with success true still counts as sent. A 401 is the exception and reports the ended session
// even then. A success without a message reads "Sent."
TEST_F(DocumentsTest, EmailIsSentExactlyWhenTheServerSaysSuccessTrue) {
  const std::vector<EmailCase> cases = {
      {200, R"({"ok":true,"success":true})", true, "Sent."},
      {200, R"({"ok":true,"success":true,"message":"Sent to the guest."})", true, "Sent to the guest."},
      {200, R"({"ok":true,"success":false,"message":"No e-mail address on file."})", false, "No e-mail address on file."},
      {500, R"({"success":true})", true, "Sent."},
      // A short refusal without a message is shown as the server wrote it.
      {200, R"({"success":"true"})", false, R"({"success":"true"})"},
      {409, R"({"ok":false,"error":"no_address"})", false, R"({"ok":false,"error":"no_address"})"},
      {422, R"({"success":false})", false, R"({"success":false})"},
      // An error page full of brackets is read for its status, not its nesting.
      {500, std::string(100000, '[') + std::string(100000, ']'), false, "The server answered 500."},
      {502, std::string(600, '[') + "<html>Bad gateway</html>" + std::string(600, ']'), false,
       "The server answered 502."},
      {502, "<html>Bad gateway</html>", false, "The server answered 502."},
      {401, R"({"success":true})", false, ended},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    script({{"method", "POST"}, {"path", "/desk/v1/doc/statement"}, {"times", 1}, {"status", c.status},
            {"body", c.body}, {"content_type", "application/json"}});
    Answer a = call("doc_email", {{"kind", "statement"}, {"params", nlohmann::json::object()}});
    if (c.sent) {
      ASSERT_EQ(a.kind, Answer::Kind::json) << a.text;
      // The answer is a JSON string, quotes included, so it is parsed before it is compared with
      // the plain text.
      EXPECT_EQ(nlohmann::json::parse(a.text), c.text);
    } else {
      EXPECT_EQ(a.kind, Answer::Kind::error);
      EXPECT_EQ(a.text, c.text);
    }
  }
}

// `note` and `to` may be left out or null, and either way the request carries the key with null.
// The first call leaves out the note, the second passes a null `to`.
TEST_F(DocumentsTest, EmailRequestCarriesNoteParamsAndTo) {
  Session s = sign_in();
  EXPECT_EQ(json_of("doc_email", {{"kind", "document"}, {"params", {{"id", 12}}}, {"to", "guest@example.test"}}),
            "Sent to guest@example.test.");
  EXPECT_EQ(json_of("doc_email", {{"kind", "document"}, {"params", {{"id", 12}}}, {"note", "Thank you"}, {"to", nullptr}}),
            "Sent to the address on file.");
  auto seen = requests_to("/desk/v1/doc/document");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["method"], "POST");
  // Compared as raw text, so the order of the keys counts too: note, params, to.
  EXPECT_EQ(seen[0]["body"], R"({"note":null,"params":{"id":12},"to":"guest@example.test"})");
  EXPECT_EQ(seen[1]["body"], R"({"note":"Thank you","params":{"id":12},"to":null})");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + s.token);
}

}  // namespace
}  // namespace dlx::test
