#include "cli/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace movarek::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
};

// Reads what is available from fd into text; closes fd and returns false at its end.
bool drain(int& fd, std::string& text) {
  char buffer[65536];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  ::close(fd);
  fd = -1;
  return false;
}

}  // namespace

std::string program_path() {
#ifdef PELMORIX_PROGRAM
  return PELMORIX_PROGRAM;
#else
  return "";
#endif
}

ProgramRun run_program(const std::vector<std::string>& args) {
  ProgramCall call;
  call.args = args;
  return run_program(call);
}

ProgramRun run_program(const ProgramCall& call) {
  const std::string path = program_path();
  if (path.empty()) throw std::runtime_error("the program pelmorix was not built");
  std::vector<std::string> words{path};
  words.insert(words.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (call.stdout_file.empty())
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, call.stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  // The child starts with default SIGINT and SIGPIPE handling and nothing blocked,
  // whatever the test runner set for itself.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out.write);
  ::close(err.write);
  if (spawned != 0) {
    ::close(out.read);
    ::close(err.read);
    throw std::runtime_error("cannot start " + path);
  }

  ProgramRun run;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long>(call.timeout_seconds * 1000));
  int interrupts_left = call.interrupt_on_err.empty() ? 0 : call.interrupts;
  while (out.read >= 0 || err.read >= 0) {
    const auto now = Clock::now();
    if (now >= deadline) {
      ::kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long>(wait, 100)) + 1);
    if (ready < 0 && errno != EINTR) break;
    if (out.read >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out.read, run.out);
    if (err.read >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err.read, run.err);
    if (interrupts_left > 0 && run.err.find(call.interrupt_on_err) != std::string::npos) {
      for (; interrupts_left > 0; --interrupts_left) {
        ::kill(pid, SIGINT);
        if (interrupts_left > 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  if (out.read >= 0) ::close(out.read);
  if (err.read >= 0) ::close(err.read);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
  return run;
}

}  // namespace movarek::testing
