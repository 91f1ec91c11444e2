/*
 * Runs one kamailio process for as long as the object lives. The constructor settles the ports,
 * spawns the server in a process group of its own and polls until it can be used; the destructor
 * ends the whole group. The folder ties the parts together: it holds the server's log, its control
 * socket and sipp's output, which the other methods use. A positive pid_ means there is still a
 * child to stop and reap.
 */
#include "kamailio.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "util/codec.hpp"

extern char** environ;

namespace dlx::test {

namespace {

// Binding to port 0 makes the kernel pick an unused port. The acceptor closes on return, which
// leaves the number for kamailio to bind.
unsigned short free_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// UDP ports are numbered apart from TCP ones, so this asks with a UDP socket.
unsigned short free_udp_port() {
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
  return socket.local_endpoint().port();
}

// The error_code overload turns a refused connection into false instead of an exception, as
// refusals are normal while the server starts.
bool accepts(unsigned short port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  return !ec;
}

std::filesystem::path config_file() {
  const char* source = std::getenv("DORMELUX_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/sip/kamailio.cfg";
}

}  // namespace

std::string md5_hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  return hex_encode(std::span<const std::uint8_t>(digest, length));
}

// The realm is part of the hash, so it must equal the one named in the client's Authorization
// header.
std::string ha1_of(const std::string& user, const std::string& password) {
  return md5_hex(user + ":dormelux.test:" + password);
}

Kamailio::Kamailio(std::filesystem::path folder, TestCert cert, unsigned short ws_port, unsigned short wss_port,
                   unsigned short udp_port)
    : folder_(std::move(folder)),
      ws_port_(ws_port ? ws_port : free_port()),
      wss_port_(wss_port ? wss_port : free_port()),
      udp_port_(udp_port ? udp_port : free_udp_port()) {
  std::filesystem::create_directories(folder_);
  // No shell runs here, so these quotes reach kamailio as part of each defined value.
  const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
  // With -DD the main process does not daemonize, so pid_ stays the process to wait for. -E sends
  // the log to stderr, which is redirected below.
  std::vector<std::string> args = {
      "kamailio", "-f", config_file().string(), "-DD", "-E", "-w", folder_.string(), "-Y", folder_.string(),
      "-A", "WS_PORT=" + std::to_string(ws_port_), "-A", "WSS_PORT=" + std::to_string(wss_port_),
      "-A", "UDP_PORT=" + std::to_string(udp_port_),
      "-A", "TLS_CERT=" + quoted(cert.cert.string()), "-A", "TLS_KEY=" + quoted(cert.key.string()),
      "-A", "CTL_SOCKET=" + quoted("unix:" + (folder_ / "ctl.sock").string()),
      "-A", "HA1_1001=" + quoted(ha1_of("1001", password_1001)),
      "-A", "HA1_1002=" + quoted(ha1_of("1002", password_1002))};
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const auto log_path = (folder_ / "kamailio.log").string();
  // The actions run in this order in the child: stdout must be the log file before stderr is made
  // a copy of it.
  posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own process group, so that stopping it reaches every child.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means the child's own pid becomes the group id, which the destructor's kill(-pid_)
  // relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawnp(&pid_, "kamailio", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    pid_ = -1;
    return;
  }
  // At most 200 rounds with 50 ms pauses, so roughly 10 seconds; after that ready_ stays false and
  // the child is left to the destructor.
  for (int i = 0; i < 200 && !ready_; ++i) {
    int status = 0;
    // The server has exited early and is now reaped, so its pid must not be signalled any more.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    ready_ = accepts(ws_port_) && accepts(wss_port_) && std::filesystem::exists(folder_ / "ctl.sock");
    if (!ready_) std::this_thread::sleep_for(50ms);
  }
}

Kamailio::~Kamailio() {
  // With pid_ at -1, kill(-pid_) would address process 1.
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // Allows about 5 seconds (100 times 50 ms) for an orderly end before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(50ms);
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

// Blocks until sipp ends. The result is -1 if the shell did not exit normally.
int Kamailio::sipp(const std::string& scenario, const std::string& service) const {
  const auto scenario_file = config_file().parent_path() / scenario;
  const std::string command = "cd '" + folder_.string() + "' && sipp -sf '" + scenario_file.string() + "' -s " +
                              service + " -i 127.0.0.1 -p " + std::to_string(free_udp_port()) +
                              " -m 1 -timeout 10s -timeout_error -nostdin 127.0.0.1:" + std::to_string(udp_port_) +
                              " > sipp.log 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Kamailio::log() const {
  std::ifstream file(folder_ / "kamailio.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Errors of kamcmd are part of the text, and a failed popen gives an empty string.
std::string Kamailio::locations() const {
  const std::string command = "kamcmd -s unix:" + (folder_ / "ctl.sock").string() + " ul.dump 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

}  // namespace dlx::test
