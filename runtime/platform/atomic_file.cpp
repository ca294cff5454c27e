#include "atomic_file.h"

#include <fcntl.h>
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

std::string temp_name(std::string const& target) {
  static std::atomic<unsigned> counter{0};
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  unsigned long long r = (static_cast<unsigned long long>(getpid()) << 32) ^
                         static_cast<unsigned long long>(ts.tv_nsec) ^
                         (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  char tail[32];
  std::snprintf(tail, sizeof tail, ".%08llx.tmp", (r ^ (r >> 29)) & 0xFFFFFFFFull);
  return dir + "." + base + tail;
}

AtomicWriteResult failed(bool created, int error) { return {false, created, error}; }

}  // namespace

AtomicWriteResult atomic_write(std::string const& path, void const* data, std::size_t size, FileMode mode) {
  if (path.empty()) return failed(false, ENOENT);
  std::string target = link_target(path);
  std::string dir = folder_of(target);
  bool secret = mode == FileMode::kSecret;
  if (secret)
    if (int e = make_private_folders(dir)) return failed(false, e);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = temp_name(target);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, secret ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return failed(false, errno);
  }
  if (fd < 0) return failed(false, EEXIST);
  if (g_atomic_write_seam) g_atomic_write_seam(temp.c_str(), true);

  auto give_up = [&](int error) {
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return failed(true, error);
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
  int c = close(fd);
  fd = -1;
  if (c != 0) return give_up(errno);
  if (g_atomic_write_seam) g_atomic_write_seam(temp.c_str(), false);
  if (rename(temp.c_str(), target.c_str()) != 0) return give_up(errno);
  // the rename reaches the disk with its folder; some file systems refuse
  // to sync a folder, which loses nothing already written
  int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    fsync(d);
    close(d);
  }
  return {true, true, 0};
}
