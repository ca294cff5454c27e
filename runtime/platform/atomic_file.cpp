#include "atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

void (*g_atomic_write_seam)(char const* temp_path, bool created) = nullptr;

namespace {

std::string folder_of(std::string const& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a symbolic link leads to; the path itself when it is no link.
std::string link_target(std::string const& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  // a link to a file not there yet: follow it one step
  char buf[PATH_MAX];
  ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return path;
  std::string to(buf, static_cast<size_t>(n));
  return to[0] == '/' ? to : folder_of(path) + "/" + to;
}

// Makes the missing folders of dir with mode 0700.
int make_private_folders(std::string const& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  std::string parent = folder_of(dir);
  if (parent != dir)
    if (int e = make_private_folders(parent)) return e;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

std::string unique_name(std::string const& target) {
  static std::atomic<unsigned> counter{0};
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  unsigned long long r = (static_cast<unsigned long long>(getpid()) << 32) ^
                         static_cast<unsigned long long>(ts.tv_nsec) ^
                         (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
  char tail[32];
  std::snprintf(tail, sizeof tail, ".tmp.%08llx", (r ^ (r >> 29)) & 0xFFFFFFFFull);
  return target + tail;
}

// Whether fd is still the file at name (nobody renamed it away meanwhile).
bool still_at(int fd, std::string const& name) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the new file, locked, empty and with its mode: target + ".tmp"
// (made, or taken over from a writer that died), else a name of its own.
// -1 with *error set when no file could be made.
int claim(std::string const& target, mode_t mode, bool secret, std::string* temp, int* error) {
  std::string fixed = target + ".tmp";
  int const flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = open(fixed.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd < 0 && errno != EEXIST) {
      *error = errno;
      return -1;
    }
    if (fd < 0) {
      // there already: a dead writer's file, or a live writer's
      fd = open(fixed.c_str(), flags | O_NONBLOCK);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // renamed away meanwhile
        *error = errno;                 // a folder, a link, a FIFO...
        return -1;
      }
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = EEXIST;
        return -1;
      }
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        break;  // a live writer holds it
      }
      if (!still_at(fd, fixed) || ftruncate(fd, 0) != 0 || (secret && fchmod(fd, 0600) != 0)) {
        close(fd);
        continue;
      }
      *temp = fixed;
      return fd;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && still_at(fd, fixed)) {
      *temp = fixed;
      return fd;
    }
    // taken over between our creation and our lock: leave it to that writer
    close(fd);
    break;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = unique_name(target);
    int fd = open(name.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      flock(fd, LOCK_EX | LOCK_NB);
      *temp = name;
      return fd;
    }
    if (errno != EEXIST) {
      *error = errno;
      return -1;
    }
  }
  *error = EEXIST;
  return -1;
}

AtomicWriteResult failed(bool created, int error) { return {false, created, error}; }

AtomicWriteResult write_whole(std::string const& path, void const* data, std::size_t size, mode_t mode,
                              bool secret, void (*before_rename)(char const*)) {
  if (path.empty()) return failed(false, ENOENT);
  std::string target = link_target(path);
  std::string dir = folder_of(target);
  if (secret)
    if (int e = make_private_folders(dir)) return failed(false, e);

  std::string temp;
  int error = 0;
  int fd = claim(target, mode, secret, &temp, &error);
  if (fd < 0) return failed(false, error);
  if (g_atomic_write_seam) g_atomic_write_seam(temp.c_str(), true);

  auto give_up = [&](int e) {
    unlink(temp.c_str());
    close(fd);
    return failed(true, e);
  };
  auto const* p = static_cast<char const*>(data);
  for (size_t left = size; left > 0;) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    if (n == 0) return give_up(EIO);
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (fsync(fd) != 0) return give_up(errno);
  if (before_rename) before_rename(temp.c_str());
  if (g_atomic_write_seam) g_atomic_write_seam(temp.c_str(), false);
  // renamed while still locked, so that no other writer can take it over
  // half-way; the bytes are on the disk already
  if (rename(temp.c_str(), target.c_str()) != 0) return give_up(errno);
  close(fd);
  // the rename reaches the disk with its folder; some file systems refuse
  // to sync a folder, which loses nothing already written
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    fsync(d);
    close(d);
  }
  return {true, true, 0};
}

}  // namespace

AtomicWriteResult atomic_write(std::string const& path, void const* data, std::size_t size, FileMode mode) {
  bool secret = mode == FileMode::kSecret;
  return write_whole(path, data, size, secret ? 0600 : 0666, secret, nullptr);
}

AtomicWriteResult atomic_write(std::string const& path, void const* data, std::size_t size,
                               unsigned mode_bits, void (*before_rename)(char const* temp_path)) {
  return write_whole(path, data, size, static_cast<mode_t>(mode_bits), false, before_rename);
}
