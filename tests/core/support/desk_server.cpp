/*
 * Runs a Node desk server as a child process for tests and creates the TLS certificates it can be
 * started with. The constructor passes its options on the command line and learns the port from
 * the first line the child prints, so URLs and requests make sense only once it has succeeded.
 * Control calls and logins go over plain HTTP through curl, and the destructor stops the child and
 * closes its pipes. The certificates are made once per process by the openssl command and shared
 * by later callers.
 */
#include "support/desk_server.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "tls/tls.hpp"

extern char** environ;

namespace dlx::test {

namespace fs = std::filesystem;

namespace {

// The environment variable wins over the path compiled in.
std::string source_dir() {
  if (const char* d = std::getenv("DORMELUX_SOURCE_DIR")) return d;
  return DORMELUX_SOURCE_DIR_DEFAULT;
}

// Runs a command found through PATH and waits for it to end. True means it exited by itself with
// code 0; a failed start, another code or death by a signal gives false. Its output is discarded.
bool run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawnp wants non-const pointers but does not change the strings; they borrow from argv,
  // which outlives the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The stream is flushed and closed on return, so a command started next can read the whole text.
void write_file(const fs::path& p, std::string_view text) {
  std::ofstream out(p);
  out << text;
}

// The alternative names cover localhost and both loopback addresses, so a host name check can pass
// for each of them. -nodes leaves the key unencrypted, so nothing asks for a passphrase.
void self_signed(const fs::path& cert, const fs::path& key, const std::string& cn) {
  run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       key.string(), "-out", cert.string(), "-days", "30", "-subj", "/CN=" + cn, "-addext",
       "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"});
}

// curl may deliver one body in several pieces, hence the append. Returning a count other than size
// * n would make it abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

}  // namespace

// Gives an empty string if the file cannot be opened or holds no readable PEM certificate.
std::string fingerprint_of_pem(const fs::path& pem) {
  FILE* f = std::fopen(pem.c_str(), "r");
  if (!f) return {};
  X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!cert) return {};
  std::string fp = certificate_fingerprint(cert);
  X509_free(cert);
  return fp;
}

const TestCerts& test_certs() {
  static TestCerts certs = [] {
    TestCerts c;
    char tmpl[] = "/tmp/dormelux-certs-XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    c.dir = mkdtemp(tmpl);
    c.ca_cert = c.dir / "ca.pem";
    c.ca_key = c.dir / "ca.key";
    c.leaf_cert = c.dir / "leaf.pem";
    c.leaf_key = c.dir / "leaf.key";
    c.self_cert = c.dir / "self.pem";
    c.self_key = c.dir / "self.key";
    c.other_cert = c.dir / "other.pem";
    c.other_key = c.dir / "other.key";
    // The CA must exist before the leaf, which is signed with its key; CA:TRUE and keyCertSign
    // allow it to issue certificates.
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         c.ca_key.string(), "-out", c.ca_cert.string(), "-days", "30", "-subj", "/CN=Dormelux Test CA", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    // The extensions go in a file for the signing step, because the request itself carries none.
    fs::path csr = c.dir / "leaf.csr", ext = c.dir / "leaf.ext";
    write_file(ext,
               "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n"
               "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n");
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         c.leaf_key.string(), "-out", csr.string(), "-subj", "/CN=localhost"});
    run({"openssl", "x509", "-req", "-in", csr.string(), "-CA", c.ca_cert.string(), "-CAkey", c.ca_key.string(),
         "-CAcreateserial", "-out", c.leaf_cert.string(), "-days", "30", "-extfile", ext.string()});
    self_signed(c.self_cert, c.self_key, "localhost");
    // Same names as the self certificate but a new key, so the fingerprint tells the two apart.
    self_signed(c.other_cert, c.other_key, "localhost");
    c.leaf_fingerprint = fingerprint_of_pem(c.leaf_cert);
    c.self_fingerprint = fingerprint_of_pem(c.self_cert);
    c.other_fingerprint = fingerprint_of_pem(c.other_cert);
    std::atexit([] { std::error_code ec; fs::remove_all(test_certs().dir, ec); });
    return c;
  }();
  return certs;
}

// Replaces OpenSSL's default trust locations for this process and children started later. The
// folder has no files under the hashed names OpenSSL looks up, so of the default locations just
// the CA file supplies a root. Call it before the code under test loads the default paths.
void trust_test_ca() {
  const TestCerts& c = test_certs();
  setenv("SSL_CERT_FILE", c.ca_cert.c_str(), 1);
  setenv("SSL_CERT_DIR", c.dir.c_str(), 1);
}

DeskServer::DeskServer(Options options) {
  // Requests to our loopback server go direct, whatever proxy the machine
  // running the tests has configured (a test may set its own afterwards).
  static const bool unproxied = [] {
    // Runs for the first server only, so a proxy set by a test survives the construction of
    // further servers.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    return true;
  }();
  (void)unproxied;
  host_ = options.host;
  std::vector<std::string> argv = {"node", source_dir() + "/tests/deskserver/server.js", "--exit-with-stdin",
                                   "--host", host_};
  if (options.demo) argv.push_back("--demo");
  if (!options.cert.empty()) {
    tls_ = true;
    argv.insert(argv.end(), {"--cert", options.cert.string(), "--key", options.key.string()});
  }
  // Collected after the last insertion into argv, since growing that vector could move the strings
  // these pointers refer to.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2], in[2];
  // Close-on-exec keeps these ends out of other spawned programs, where a stray copy would hold a
  // pipe open. The copies made by dup2 lack the flag, so the child keeps its descriptors 0 and 1.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  int rc = posix_spawnp(&pid_, "node", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the child's ends closed here, read() reports end of file as soon as the child dies,
  // instead of the loop waiting out its timeout.
  close(out[1]);
  close(in[0]);
  stdin_fd_ = in[1];
  if (rc != 0) {
    // Tells the destructor that there is no child to stop.
    pid_ = -1;
    close(out[0]);
    ADD_FAILURE() << "cannot start node";
    return;
  }
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // A line may arrive in pieces, so reading goes on until a newline. The limit of 10 seconds
  // applies to each wait, not to the whole start.
  while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  stdout_fd_ = out[0];  // kept open: the server may print more lines later
  std::istringstream words(line);
  std::string tag;
  // The line "listening 4711" gives port 4711; another first word or a port below 1 fails the test
  // and leaves 0.
  words >> tag >> port_;
  if (tag != "listening" || port_ <= 0) {
    port_ = 0;
    ADD_FAILURE() << "desk server did not start: " << line;
  }
}

DeskServer::~DeskServer() {
  // The check matters because kill() with -1 would signal every process this user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child before the pipes close, so it can still write while shutting down.
    waitpid(pid_, &status, 0);
  }
  if (stdin_fd_ >= 0) close(stdin_fd_);
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

std::string DeskServer::base(std::string_view host) const {
  std::string h(host.empty() ? std::string_view(host_) : host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return std::string(tls_ ? "https" : "http") + "://" + h + ":" + std::to_string(port_);
}

// Stays on plain HTTP even if a certificate was given, so control() and login() do not depend on
// certificate trust.
std::string DeskServer::http_base(std::string_view host) const {
  std::string h(host.empty() ? std::string_view(host_) : host);
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  return "http://" + h + ":" + std::to_string(port_);
}

// Posts the body as JSON and returns the parsed answer. A failed transfer fails the test and gives
// null, while an answer that is not JSON gives a discarded value. An HTTP error status does not
// count as a failed transfer.
nlohmann::json DeskServer::control(std::string_view what, const nlohmann::json& body) const {
  CURL* e = curl_easy_init();
  std::string url = http_base() + "/_control/" + std::string(what);
  std::string payload = body.dump(), answer;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // An empty string turns proxies off for this request, even if a test has set one in the
  // environment.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  // curl keeps only the pointer, so payload must live until the transfer is over.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, 10L);
  CURLcode rc = curl_easy_perform(e);
  curl_easy_cleanup(e);
  if (rc != CURLE_OK) {
    ADD_FAILURE() << "control " << what << ": " << curl_easy_strerror(rc);
    return nullptr;
  }
  return nlohmann::json::parse(answer, nullptr, false);
}

// If the transfer failed, indexing the null answer gives null again, not an empty list.
nlohmann::json DeskServer::requests() const { return control("log")["requests"]; }

std::string DeskServer::login(std::string_view user, std::string_view password) const {
  CURL* e = curl_easy_init();
  std::string url = http_base() + "/desk/v1/login";
  std::string payload = nlohmann::json{{"username", user}, {"password", password}}.dump(), answer;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &answer);
  curl_easy_perform(e);
  curl_easy_cleanup(e);
  // A failed transfer with no data ends here too: empty text parses to a discarded value, which is
  // no object, so the caller gets an empty token and the test is not failed here.
  auto v = nlohmann::json::parse(answer, nullptr, false);
  return v.is_object() && v.contains("token") ? v["token"].get<std::string>() : std::string();
}

}  // namespace dlx::test
