// The state folder's lock: a second program on a folder in use is told who
// holds it, and the holder takes its own folder again (a start in the same
// process) or moves to another one, freeing the first.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/state_lock.h"

namespace {

// Another program: a child that takes the folder's lock (or only looks at
// it) with nothing but system calls, as a child of a threaded process must.
class other_program {
 public:
  // Takes the lock of `path` and keeps it until Stop().
  bool Hold(const std::string& path) { return Run(path, true) == 'h'; }
  // What another program finds: 'f' the file free, 'h' held by the test's
  // own process.
  char Look(const std::string& path) {
    const char seen = Run(path, false);
    Stop();
    return seen;
  }
  void Stop() {
    if (pid_ <= 0) return;
    close(go_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t Pid() const { return pid_; }
  ~other_program() { Stop(); }

 private:
  char Run(const std::string& path, bool hold) {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return 0;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(go[1]);
      char answer = 'e';
      const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
      struct flock l {};
      l.l_type = F_WRLCK;
      l.l_whence = SEEK_SET;
      if (fd >= 0 && hold) {
        answer = fcntl(fd, F_SETLK, &l) == 0 ? 'h' : 'e';
      } else if (fd >= 0 && fcntl(fd, F_GETLK, &l) == 0) {
        answer = l.l_type == F_UNLCK ? 'f' : l.l_pid == parent ? 'h' : 'e';
      }
      (void)!write(ready[1], &answer, 1);
      char c;
      (void)!read(go[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char answer = 0;
    if (read(ready[0], &answer, 1) != 1) answer = 0;
    close(ready[0]);
    return answer;
  }

  pid_t pid_ = -1;
  int go_ = -1;
};

class StateLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::string* folder : {&one_, &two_}) {
      char name[] = "/tmp/signctl-lock-XXXXXX";
      ASSERT_NE(mkdtemp(name), nullptr);
      *folder = name;
    }
  }
  void TearDown() override {
    host_unlock_state_folder();
    std::filesystem::remove_all(one_);
    std::filesystem::remove_all(two_);
  }
  static std::string Lock(const std::string& folder) { return folder + "/" + HOST_LOCK_FILE; }

  std::string one_, two_;
};

TEST_F(StateLockTest, AFolderHeldByAnotherProgramIsRefusedNamingItsProcess) {
  other_program holder;
  ASSERT_TRUE(holder.Hold(Lock(one_)));
  std::string error;
  EXPECT_FALSE(host_lock_state_folder(one_, &error));
  EXPECT_NE(error.find("state folder " + one_ + " is in use by process " + std::to_string(holder.Pid()) + " "),
            std::string::npos)
      << error;
  EXPECT_NE(error.find("a state folder of its own"), std::string::npos) << error;
  EXPECT_EQ(host_state_lock_descriptor(), -1);
  // Once the holder is gone the folder is free.
  holder.Stop();
  error.clear();
  ASSERT_TRUE(host_lock_state_folder(one_, &error)) << error;
  std::ifstream in(Lock(one_));
  std::string pid;
  in >> pid;
  EXPECT_EQ(pid, std::to_string(getpid()));
  EXPECT_STREQ(std::getenv(HOST_LOCK_VARIABLE), std::to_string(host_state_lock_descriptor()).c_str());
}

TEST_F(StateLockTest, TheHolderTakesItsFolderAgainAndMovingOnFreesIt) {
  std::string error;
  ASSERT_TRUE(host_lock_state_folder(one_, &error)) << error;
  const int fd = host_state_lock_descriptor();
  // A start in the same process uses the descriptor it holds: opening and
  // closing a second one would drop the lock.
  ASSERT_TRUE(host_lock_state_folder(one_, &error)) << error;
  EXPECT_EQ(host_state_lock_descriptor(), fd);
  EXPECT_EQ(other_program().Look(Lock(one_)), 'h');
  // The lock does not pass to a program the controller starts.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  ASSERT_TRUE(host_lock_state_folder(two_, &error)) << error;
  EXPECT_EQ(other_program().Look(Lock(two_)), 'h');
  EXPECT_EQ(other_program().Look(Lock(one_)), 'f');
  EXPECT_STREQ(std::getenv(HOST_LOCK_VARIABLE), std::to_string(host_state_lock_descriptor()).c_str());
}

// A restart of the board runs the program again in the same process, which
// keeps the locked descriptor open through the exec (as the boot monitor
// does with the one it is given): the program run again takes that one, and
// the folder is never free in between. Here the program run again is this
// test program, on the test below.
TEST_F(StateLockTest, TheProgramARestartRunsKeepsTheLock) {
  const std::string folder = one_;
  auto restart = [&folder] {
    std::string error;
    if (!host_lock_state_folder(folder, &error)) _exit(3);
    // What the boot monitor does with the descriptor it is told to keep.
    fcntl(host_state_lock_descriptor(), F_SETFD, 0);
    setenv("STATE_LOCK_TEST_FOLDER", folder.c_str(), 1);
    char name[] = "controller_tests";
    char filter[] = "--gtest_filter=StateLockRestart.TheLockIsTakenOnItsOwnDescriptor";
    char* argv[] = {name, filter, nullptr};
    execv("/proc/self/exe", argv);
    _exit(4);
  };
  EXPECT_EXIT(restart(), ::testing::ExitedWithCode(0), "");
}

TEST(StateLockRestart, TheLockIsTakenOnItsOwnDescriptor) {
  const char* folder = std::getenv("STATE_LOCK_TEST_FOLDER");
  if (!folder) GTEST_SKIP() << "run by TheProgramARestartRunsKeepsTheLock";
  const char* inherited = std::getenv(HOST_LOCK_VARIABLE);
  ASSERT_NE(inherited, nullptr);
  // Held all along: another program finds it held by this process.
  EXPECT_EQ(other_program().Look(std::string(folder) + "/" + HOST_LOCK_FILE), 'h');
  std::string error;
  ASSERT_TRUE(host_lock_state_folder(folder, &error)) << error;
  EXPECT_EQ(std::to_string(host_state_lock_descriptor()), inherited);
  EXPECT_EQ(fcntl(host_state_lock_descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(other_program().Look(std::string(folder) + "/" + HOST_LOCK_FILE), 'h');
}

TEST_F(StateLockTest, AFolderWithoutRoomForTheLockFileIsRefused) {
  std::string error;
  EXPECT_FALSE(host_lock_state_folder(one_ + "/no such folder", &error));
  EXPECT_NE(error.find("cannot use " + one_ + "/no such folder/" + HOST_LOCK_FILE), std::string::npos) << error;
  EXPECT_EQ(host_state_lock_descriptor(), -1);
}

}  // namespace
