#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pseudo_terminal.h"

namespace ravel::testing {

// A program run as a child process, its standard input on a pipe and its output read back:
// on a pipe, or (Output::Terminal) standard output and error on a pseudo terminal, as a person
// at a terminal would see them. `env` entries (NAME=VALUE) are set on top of this process's
// environment.
class ChildProcess {
 public:
  enum class Output { Pipe, Terminal };

  ChildProcess(const std::string& exe, const std::vector<std::string>& args, Output output = Output::Pipe,
               const std::vector<std::string>& env = {}) {
    int in[2];
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (output == Output::Terminal) {
      terminal_ = std::make_unique<PseudoTerminal>();
    } else if (::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
        return mine.size() > name.size() && mine.compare(0, name.size(), name) == 0 && mine[name.size()] == '=';
      });
      if (!replaced) environment.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The terminal's far side is open before the child runs, so the output never looks ended
    // before the child has started writing.
    const int target = terminal_ ? ::open(terminal_->path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC) : out[1];
    if (target < 0) throw std::runtime_error("cannot open " + terminal_->path());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(target, STDOUT_FILENO);
      if (terminal_) ::dup2(target, STDERR_FILENO);
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(target);
    stdin_ = in[1];
    stdout_ = terminal_ ? terminal_->master() : out[0];
  }
  ~ChildProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    if (!terminal_ && stdout_ >= 0) ::close(stdout_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Command(const std::string& line) {
    const std::string l = line + "\n";
    if (::write(stdin_, l.data(), l.size()) != static_cast<ssize_t>(l.size())) throw std::runtime_error("write");
  }
  void CloseInput() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // Output lines up to and including the first that starts with `prefix`; nothing on time-out.
  std::optional<std::vector<std::string>> LinesUntil(const std::string& prefix,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return LinesUntilOne([&](const std::string& line) { return line.starts_with(prefix); }, limit);
  }
  // Output lines up to and including the first that holds `text`; nothing on time-out.
  std::optional<std::vector<std::string>> LinesUntilHolding(const std::string& text,
                                                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return LinesUntilOne([&](const std::string& line) { return line.find(text) != std::string::npos; }, limit);
  }

  // The next output line, without its line feed, within `limit`; nothing at the end of the
  // output or on time-out (RunningAfter tells which).
  std::optional<std::string> NextLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto eol = buffer_.find('\n'); eol != std::string::npos) {
        std::string line = buffer_.substr(0, eol);
        buffer_.erase(0, eol + 1);
        return line;
      }
      if (!Fill(end)) return std::nullopt;
    }
  }

  // Everything written from here until the output ends (the process and its children are gone)
  // or `limit` passes.
  std::string RestOfOutput(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Fill(end)) {
    }
    std::string all;
    all.swap(buffer_);
    return all;
  }

  // Whether the process is still running after `wait`.
  bool RunningAfter(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      if (Reap(false)) return false;
      ::usleep(10000);
    }
    return !Reap(false);
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // The exit status once the process ended within `limit`.
  std::optional<int> ExitCode(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (RunningAfter(limit)) return std::nullopt;
    return WIFEXITED(status_) ? std::optional<int>(WEXITSTATUS(status_)) : std::nullopt;
  }

 private:
  std::optional<std::vector<std::string>> LinesUntilOne(const std::function<bool(const std::string&)>& wanted,
                                                        std::chrono::milliseconds limit) {
    std::vector<std::string> lines;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (std::size_t eol; (eol = buffer_.find('\n')) != std::string::npos;) {
        lines.push_back(buffer_.substr(0, eol));
        buffer_.erase(0, eol + 1);
        if (wanted(lines.back())) return lines;
      }
      if (!Fill(end)) return std::nullopt;
    }
  }

  // Appends what arrives before `end`; false at the end of the output or on time-out.
  bool Fill(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{stdout_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
    if (n <= 0) return false;  // a pipe at its end; a terminal whose last user closed it (EIO)
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  bool Reap(bool block) {
    if (exited_) return true;
    if (::waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) exited_ = true;
    return exited_;
  }

  std::unique_ptr<PseudoTerminal> terminal_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string buffer_;
};

}  // namespace ravel::testing
