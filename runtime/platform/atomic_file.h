// Whole-file writes that never leave a half-written file. The bytes go to a
// new file in the same folder (so the rename stays on one file system), are
// written in full, checked, and flushed to the disk (fsync); the new file
// is then renamed over the path and the folder is flushed so that the
// rename lasts too. On any failure the new file is removed and the old file
// stays as it was; a process killed in between leaves the old file whole.
//
// The new file is path + ".tmp", held under an exclusive lock (flock) from
// its creation to the rename. One that a killed writer left is taken over
// and reused, so nothing piles up; while another writer, in this process
// or another, holds it, the new file gets a name of its own (path +
// ".tmp." and eight hexadecimal digits), so writers never share one.
//
// A path that is a symbolic link keeps the link: the file it points to is
// replaced, in that file's own folder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class FileMode {
  kNormal,  // mode 0666 less the umask
  kSecret,  // mode 0600 from the moment the file exists, before any byte is
            // written; missing folders of the path are made with mode 0700
};

struct AtomicWriteResult {
  bool ok = false;
  // The new file was made: false means the folder is missing or refuses a
  // new file; true with ok false means writing, flushing or renaming failed.
  bool created = false;
  int error = 0;  // errno of the step that failed, 0 on success
  explicit operator bool() const { return ok; }
};

// Replaces the file at path with size bytes from data. Thread-safe: calls
// for different paths may run at once; two calls for the same path leave
// the bytes of one of them whole.
AtomicWriteResult atomic_write(std::string const& path, void const* data, std::size_t size,
                               FileMode mode = FileMode::kNormal);
inline AtomicWriteResult atomic_write(std::string const& path, std::string_view bytes,
                                      FileMode mode = FileMode::kNormal) {
  return atomic_write(path, bytes.data(), bytes.size(), mode);
}
// The same with the new file's permission bits (before the umask; missing
// folders are not made) and a test seam of the call's own that runs between
// the flushed new file and the rename (may be null).
AtomicWriteResult atomic_write(std::string const& path, void const* data, std::size_t size,
                               unsigned mode_bits, void (*before_rename)(char const* temp_path));

// Test seam: called with the new file's path once it exists and before any
// byte is written (created true), and again once it is written and flushed,
// just before the rename (created false).
extern void (*g_atomic_write_seam)(char const* temp_path, bool created);
