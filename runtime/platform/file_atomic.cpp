/*
 * Turns the result of atomic_write into a bool plus errno, which is set only on failure.
 */
#include "file_atomic.h"

#include <cerrno>

#include "atomic_file.h"

bool file_write_atomic(std::string const& path, void const* data, size_t size, unsigned mode,
                       void (*before_rename)(char const* temp_path)) {
  AtomicWriteResult r = atomic_write(path, data, size, mode, before_rename);
  if (!r) errno = r.error;
  return r.ok;
}
