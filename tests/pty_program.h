// A program on a pseudo-terminal, driven as a user types: what it prints,
// and keys typed to it (the panel tool, telnet, snmptrapd).
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/signctl_process.h"

#ifndef SIGNCTL_PANEL_PATH
#define SIGNCTL_PANEL_PATH "signctl-panel"
#endif

namespace signctl_test {

// A program on a pseudo-terminal: what it prints, and keys typed to it.
class pty_program {
 public:
  explicit pty_program(const std::vector<std::string>& args) {
    // Made before the fork: the child of a threaded process must not
    // allocate before its exec.
    const std::vector<std::string> env = {"TERM=dumb"};
    std::vector<char*> argv = ArgvOf(args);
    std::vector<char*> envp = EnvironmentWith(env);
    pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~pty_program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), ssize_t(keys.size())); }
  // Reads until the text appears after what earlier waits consumed.
  bool WaitFor(const std::string& text, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 200) > 0) {
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        output_.append(buf, static_cast<size_t>(n));
      }
    }
    return false;
  }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

}  // namespace signctl_test
