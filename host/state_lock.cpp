#include "host/state_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A record lock on the whole file: the kernel names its holder, and the
// lock outlives an exec of the same process.
int g_lock_fd = -1;

struct flock whole_file(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  return l;
}

bool same_file(int fd, const std::string& path) {
  struct stat a {}, b {};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The descriptor the program before a restart held the lock on, when it is
// this folder's lock file.
int inherited(const std::string& path) {
  const char* text = std::getenv(HOST_LOCK_VARIABLE);
  if (!text || !*text) return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end || fd <= STDERR_FILENO || fd > INT_MAX) return -1;
  return same_file(static_cast<int>(fd), path) ? static_cast<int>(fd) : -1;
}

}  // namespace

bool host_lock_state_folder(const std::string& state_folder, std::string* error) {
  const std::string path = state_folder + "/" + HOST_LOCK_FILE;
  // Any descriptor of the file this process closes drops its lock: the one
  // it holds is used again, never a second one.
  int fd = g_lock_fd >= 0 && same_file(g_lock_fd, path) ? g_lock_fd : inherited(path);
  const bool opened = fd < 0;
  if (opened) fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot use " + path + ": " + std::strerror(errno);
    return false;
  }
  struct flock l = whole_file(F_WRLCK);
  if (fcntl(fd, F_SETLK, &l) != 0) {
    const int e = errno;
    if (e == EACCES || e == EAGAIN) {
      struct flock holder = whole_file(F_WRLCK);
      std::string who = "another program";
      if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
        who = "process " + std::to_string(holder.l_pid);
      *error = "state folder " + state_folder + " is in use by " + who +
               " (another controller?).\nStop it, or give this controller a state folder of its own.";
    } else {
      *error = "cannot lock " + path + ": " + std::strerror(e);
    }
    if (opened) close(fd);
    return false;
  }
  // An inherited descriptor was kept open through the exec; from here it
  // closes with any later one.
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (g_lock_fd >= 0 && g_lock_fd != fd) close(g_lock_fd);
  g_lock_fd = fd;
  const std::string pid = std::to_string(getpid()) + "\n";
  // The text is for people: the lock holds without it.
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
  setenv(HOST_LOCK_VARIABLE, std::to_string(fd).c_str(), 1);
  return true;
}

int host_state_lock_descriptor() { return g_lock_fd; }

void host_unlock_state_folder() {
  if (g_lock_fd >= 0) close(g_lock_fd);
  g_lock_fd = -1;
  unsetenv(HOST_LOCK_VARIABLE);
}
