// Whole-file replacement that never leaves a half-written file: every
// product-layer file write goes through it. The errno form of atomic_write
// (atomic_file.h), which does the work.
#pragma once

#include <cstddef>
#include <string>

// Writes size bytes to path + ".tmp" (a name of its own while another
// writer holds that one; every write checked, flushed to disk), renames it
// over path and flushes the folder. False on any failure, with errno saying
// why: the temporary file is removed and path is as it was. mode is the new
// file's permission (0600 for secrets), before the umask; before_rename (a
// test seam) runs between the flushed temporary file and the rename.
bool file_write_atomic(std::string const& path, void const* data, size_t size, unsigned mode = 0666,
                       void (*before_rename)(char const* temp_path) = nullptr);
