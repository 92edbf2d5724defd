/*
 * Starts the program under test with posix_spawn and gathers what it produces. run_program
 * captures standard output and error through pipes and polls both until each ends. It kills the
 * child at a deadline, and it can send SIGINT once a given text appears on standard error. reap
 * then records the exit status or the terminating signal. RunningProgram keeps all three standard
 * streams as pipes, so a test can write requests, read lines and send signals while the program
 * runs. Its pump moves available output into buffers whenever the test waits, and finish or the
 * destructor ends the child.
 */
#include "cli/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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
    // O_CLOEXEC keeps these descriptors out of spawned children; the child gets only the copies
    // that the file actions duplicate onto 0, 1 and 2.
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
  // EINTR and EAGAIN only mean that no data is ready yet, so the descriptor stays open. A zero
  // read (end of file) or any other error closes it and marks it -1.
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

namespace {

// Starts the program with standard input from in_read (/dev/null when -1),
// standard output to out_write or, when stdout_file is not empty, to that
// file, and standard error to err_write.
pid_t spawn_program(const std::vector<std::string>& args, int in_read, int out_write,
                    const std::string& stdout_file, int err_write) {
  const std::string path = program_path();
  if (path.empty()) throw std::runtime_error("the program pelmorix was not built");
  std::vector<std::string> words{path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, so words must outlive the posix_spawn call below.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_read >= 0)
    posix_spawn_file_actions_adddup2(&actions, in_read, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_file.empty())
    posix_spawn_file_actions_adddup2(&actions, out_write, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  posix_spawn_file_actions_adddup2(&actions, err_write, 2);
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
  if (spawned != 0) throw std::runtime_error("cannot start " + path);
  return pid;
}

// Waits for the program and records how it ended.
void reap(pid_t pid, ProgramRun& run) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.term_signal = WTERMSIG(status);
}

Clock::time_point deadline_after(double seconds) {
  // Seconds are truncated to whole milliseconds: 0.3 gives 300 ms and 0.0005 gives 0.
  return Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
}

// Milliseconds left until the deadline, at most 100, at least 1.
int poll_wait(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The added 1 keeps every poll timeout above zero. For example, 250 ms left gives 101, 5 ms
  // gives 6, and a passed deadline gives 1.
  return static_cast<int>(std::clamp<long>(left, 0, 100)) + 1;
}

}  // namespace

ProgramRun run_program(const ProgramCall& call) {
  Pipe out, err;
  pid_t pid = -1;
  try {
    pid = spawn_program(call.args, -1, out.write, call.stdout_file, err.write);
  } catch (...) {
    // The spawn failed, so all four pipe ends still belong to this process and are closed before
    // rethrowing.
    for (int fd : {out.read, out.write, err.read, err.write}) ::close(fd);
    throw;
  }
  ::close(out.write);
  ::close(err.write);

  // The parent's write ends are already closed, so each read end reaches end of file once the
  // child closes its copies. Without that, the loop would only stop at the deadline.
  ProgramRun run;
  const auto deadline = deadline_after(call.timeout_seconds);
  // Without a trigger text, no interrupts are sent at all.
  int interrupts_left = call.interrupt_on_err.empty() ? 0 : call.interrupts;
  while (out.read >= 0 || err.read >= 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      run.timed_out = true;
      break;
    }
    pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    const int ready = ::poll(fds, 2, poll_wait(deadline));
    // A failing poll other than EINTR stops the reading; the descriptors are closed and the child
    // is reaped below.
    if (ready < 0 && errno != EINTR) break;
    if (out.read >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out.read, run.out);
    if (err.read >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err.read, run.err);
    // All the requested interrupts go out the first time the text is seen, 20 ms apart. After
    // that, interrupts_left is 0 and standard error is no longer searched.
    if (interrupts_left > 0 && run.err.find(call.interrupt_on_err) != std::string::npos) {
      for (; interrupts_left > 0; --interrupts_left) {
        ::kill(pid, SIGINT);
        if (interrupts_left > 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  // A pipe can still be open here after a timeout or a poll error.
  if (out.read >= 0) ::close(out.read);
  if (err.read >= 0) ::close(err.read);
  // The wait also succeeds after SIGKILL, so a killed child is always reaped and its term_signal
  // recorded.
  reap(pid, run);
  return run;
}

RunningProgram::RunningProgram(const std::vector<std::string>& args) {
  // A write to a program that has ended must fail with EPIPE here, not end
  // the test program.
  static const bool ignoring_sigpipe = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  static_cast<void>(ignoring_sigpipe);
  Pipe in, out, err;
  try {
    pid_ = spawn_program(args, in.read, out.write, "", err.write);
  } catch (...) {
    for (int fd : {in.read, in.write, out.read, out.write, err.read, err.write}) ::close(fd);
    throw;
  }
  // The parent keeps only its own ends. The input end is then made nonblocking, so write can wait
  // on poll and drain output instead of blocking in write.
  for (int fd : {in.read, out.write, err.write}) ::close(fd);
  in_ = in.write;
  out_ = out.read;
  err_ = err.read;
  ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
}

RunningProgram::~RunningProgram() {
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
  // finish sets pid_ to -1, so a finished program is neither killed nor reaped again.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ProgramRun ignored;
    reap(pid_, ignored);
  }
}

void RunningProgram::pump(int timeout_ms, bool want_input) {
  // poll ignores a descriptor of -1, so the input pipe is watched only when write waits for room
  // in it.
  pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {want_input ? in_ : -1, POLLOUT, 0}};
  if (::poll(fds, 3, timeout_ms) <= 0) return;
  if (out_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(out_, out_text_);
  if (err_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(err_, err_text_);
}

bool RunningProgram::write(const std::string& text) {
  // Every write gets a fixed 300-second deadline, whatever the timeouts of the other calls.
  const auto deadline = deadline_after(300);
  std::size_t done = 0;
  while (done < text.size()) {
    if (in_ < 0 || Clock::now() >= deadline) return false;
    const ssize_t put = ::write(in_, text.data() + done, text.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EAGAIN) {
      // The program may be blocked writing to a full output pipe. Draining its output lets it run
      // on and read its input, so neither side waits on the other forever.
      pump(poll_wait(deadline), true);
    } else if (!(put < 0 && errno == EINTR)) {
      // Other failures, such as EPIPE once the program has ended (SIGPIPE is ignored), close the
      // input so later writes fail at once.
      close_input();
      return false;
    }
  }
  return true;
}

void RunningProgram::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

std::optional<std::string> RunningProgram::read_line(double timeout_seconds) {
  const auto deadline = deadline_after(timeout_seconds);
  for (;;) {
    // Complete lines already buffered are returned before anything more is read, so several lines
    // from one read come out one per call.
    const auto end = out_text_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_text_.substr(0, end);
      out_text_.erase(0, end + 1);
      return line;
    }
    // End of output with only a partial line buffered yields nothing; that text stays in out_text_
    // for finish.
    if (out_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pump(poll_wait(deadline), false);
  }
}

void RunningProgram::signal(int signal_number) { ::kill(pid_, signal_number); }

ProgramRun RunningProgram::finish(double timeout_seconds) {
  // Closing input first gives the program end of file, which is needed when it reads until its
  // input ends.
  close_input();
  ProgramRun run;
  const auto deadline = deadline_after(timeout_seconds);
  while (out_ >= 0 || err_ >= 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      run.timed_out = true;
      break;
    }
    pump(poll_wait(deadline), false);
  }
  for (int* fd : {&out_, &err_})
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  reap(pid_, run);
  // pid_ is cleared so the destructor does not signal a process id that may already belong to
  // another process.
  pid_ = -1;
  // The moved buffers hold only what read_line has not returned, together with all of standard
  // error.
  run.out = std::move(out_text_);
  run.err = std::move(err_text_);
  return run;
}

}  // namespace movarek::testing
