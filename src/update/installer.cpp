// The installer hand-off. The file goes into a folder made fresh by mkdtemp
// (mode 0700, ours alone), is created with O_EXCL|O_NOFOLLOW so nothing that
// another user placed can be written through, and the shell that runs it
// gets every path as an argument of a fixed script.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "update/update.hpp"

namespace dlx {

namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

// Waits about two seconds so the program can exit, runs the installer
// silently, then starts the program again whatever the installer did.
constexpr const char* hand_over_script = "sleep 2; \"$1\" --silent; exec \"$2\"";

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

Result<std::filesystem::path> write_installer(const std::filesystem::path& base, std::string_view version,
                                              std::span<const std::uint8_t> bytes) {
  std::filesystem::path parent = base;
  if (parent.empty()) {
    std::error_code ec;
    parent = std::filesystem::temp_directory_path(ec);
    if (ec) return fail(ec.message());
  }
  std::string pattern = (parent / "dormelux-update-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return fail(errno_text(errno));
  std::filesystem::path folder = pattern;

  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return fail(errno_text(errno));
  std::string name = "dormelux-update-" + sanitize_version(version) + ".run";
  int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  int open_errno = errno;
  close_quietly(dir);
  if (fd < 0) return fail(errno_text(open_errno));

  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      close_quietly(fd);
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
      return fail(errno_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  // umask may have narrowed the mode; the installer must be executable by us.
  if (::fchmod(fd, 0700) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return fail(errno_text(err));
  }
  return folder / name;
}

Result<std::filesystem::path> running_program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path;
}

Result<void> start_installer(const std::filesystem::path& installer, const std::filesystem::path& program) {
  // Everything the children need is made before fork: after it only
  // async-signal-safe calls are allowed in a threaded process.
  std::string installer_arg = installer.string();
  std::string program_arg = program.string();
  const char* argv[] = {"sh", "-c", hand_over_script, "sh", installer_arg.c_str(), program_arg.c_str(), nullptr};
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return fail(errno_text(errno));
  int report[2];  // the grandchild writes errno here when exec fails
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    close_quietly(null_fd);
    return fail(errno_text(err));
  }

  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    close_quietly(null_fd);
    close_quietly(report[0]);
    close_quietly(report[1]);
    return fail(errno_text(err));
  }
  if (child == 0) {
    // A new session and a second fork: the shell outlives the program and
    // is never its child, so nothing waits for it or reaps it late.
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    // The program's sockets and store must not live on in the installer.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    int err = errno;
    (void)!::write(report[1], &err, sizeof err);
    ::_exit(127);
  }

  close_quietly(null_fd);
  close_quietly(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_errno = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  close_quietly(report[0]);
  if (n == static_cast<ssize_t>(sizeof exec_errno)) return fail(errno_text(exec_errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("The installer could not be started.");
  return {};
}

namespace {

boost::asio::awaitable<void> exit_later(boost::asio::any_io_executor executor, std::shared_ptr<WindowRequests> window) {
  boost::asio::steady_timer timer(executor, std::chrono::milliseconds(400));
  boost::system::error_code ec;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  // Nothing can deliver the request: end as Quit would, or the program
  // would go on beside the installer that replaces it.
  if (!window || !window->exit_program()) std::_Exit(0);
}

}  // namespace

void exit_after_update(boost::asio::any_io_executor executor, std::shared_ptr<WindowRequests> window) {
  boost::asio::co_spawn(executor, exit_later(executor, std::move(window)), boost::asio::detached);
}

}  // namespace dlx
