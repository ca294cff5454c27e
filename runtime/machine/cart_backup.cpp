// The backup memory on the auxiliary SPI bus and the save file that keeps it
// between runs. The save file is only ever replaced whole (temporary file,
// fsync, rename), so a crash or a full disk never leaves a half-written
// save.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cart_parts.h"
#include "platform/file_atomic.h"

using namespace cart_parts;

void (*g_cart_before_rename)(char const* temp_path) = nullptr;

namespace {

std::vector<u8> g_save;
std::vector<u8> g_save_tail;  // the save file's bytes past an explicit --save-size, kept
std::string g_save_path;
bool g_save_dirty;    // a backup byte was stored during this run
bool g_save_unsaved;  // stored since the save file was last written
bool g_idle_pending;  // the idle-time save after the last store is still due
u64 g_last_store;     // DS time of the last stored backup byte
// the save file belongs to another process now
bool g_save_released;

// backup SPI
bool g_bk_sel;
u8 g_bk_cmd;
u32 g_bk_n;
u32 g_bk_addr;
u8 g_bk_status;
u8 g_bk_out;

constexpr u32 kMaxBackup = 16u << 20;  // what three address bytes reach

std::string folder_of(std::string const& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names, through symbolic links (a relative target counts
// from its link's folder); false with errno set when a link cannot be read
// or the chain does not end. The save is written there, so a link stays.
bool link_target(std::string path, std::string& out) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out = path;
      return true;
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) >= buf.size()) {
      errno = ENAMETOOLONG;
      return false;
    }
    std::string target(buf.data(), static_cast<size_t>(n));
    path = target[0] == '/' ? target : folder_of(path) + "/" + target;
  }
  errno = ELOOP;
  return false;
}

// The backup memory, then the bytes of the file past an explicit chip size,
// written atomically over the save file (a link's target).
bool write_save() {
  std::string path;
  if (!link_target(g_save_path, path)) return false;
  if (g_save_tail.empty())
    return file_write_atomic(path, g_save.data(), g_save.size(), 0666, g_cart_before_rename);
  std::vector<u8> whole(g_save);
  whole.insert(whole.end(), g_save_tail.begin(), g_save_tail.end());
  return file_write_atomic(path, whole.data(), whole.size(), 0666, g_cart_before_rename);
}

std::string save_path_for(NdsConfig const& config) {
  if (!config.save.empty()) return config.save;
  std::string name = config.rom;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name = name.substr(0, dot);
  return config.out + "/" + name + ".sav";
}

// The backup memory from the save file: padded to the chip's size when the
// file is shorter (the address width follows the size). False when a file
// is there but cannot be read whole: blank memory would later overwrite it.
bool load_save(NdsConfig const& config) {
  if (config.save_size > kMaxBackup) {
    std::fprintf(stderr, "backup memory: --save-size %u is more than a backup chip holds (at most %u)\n",
                 config.save_size, kMaxBackup);
    return false;
  }
  g_save.assign(config.save_size, 0xFF);
  std::vector<u8> file;
  std::string why;
  u64 size = 0;
  switch (read_file(g_save_path, file, why, kMaxBackup, &size)) {
    case ReadResult::kMissing:
      return true;
    case ReadResult::kError:
      std::fprintf(stderr, "backup memory: cannot read the save file %s (%s); it is left as it is\n",
                   g_save_path.c_str(), why.c_str());
      return false;
    case ReadResult::kTooBig:
      std::fprintf(stderr,
                   "backup memory: %s has %llu bytes, more than a backup chip holds (at most %u): not a save "
                   "file; it is left as it is\n",
                   g_save_path.c_str(), static_cast<unsigned long long>(size), kMaxBackup);
      return false;
    case ReadResult::kOk:
      break;
  }
  if (file.empty()) return true;
  if (config.save_size_given && file.size() > g_save.size()) {
    // the chip asked for decides; the file's further bytes are written back
    // as they were
    nds_note("backup memory: the save %s has %llu bytes; the chip uses the first %u, the rest is kept",
             g_save_path.c_str(), static_cast<unsigned long long>(file.size()), config.save_size);
    std::memcpy(g_save.data(), file.data(), g_save.size());
    g_save_tail.assign(file.begin() + static_cast<std::ptrdiff_t>(g_save.size()), file.end());
    return true;
  }
  if (file.size() < g_save.size())
    nds_note("backup memory: the save %s has %llu bytes, padded to the chip's %u", g_save_path.c_str(),
             static_cast<unsigned long long>(file.size()), config.save_size);
  else
    g_save.resize(file.size());
  std::memcpy(g_save.data(), file.data(), file.size());
  return true;
}

u32 backup_width() {
  u64 size = g_save.size();
  return size <= 512 ? 1 : size < (256u << 10) ? 2 : 3;
}

void end_transfer() {
  u8 code = g_bk_cmd;
  if (g_save.size() <= 512) code &= ~0x08;
  if (code == 0x02 || code == 0x0A) g_bk_status &= 0x7D;
  g_bk_sel = false;
}

}  // namespace

namespace cart_parts {

bool backup_open(NdsConfig const& config) {
  g_save_path = save_path_for(config);
  g_save_released = false;
  if (load_save(config)) return true;
  backup_close();
  return false;
}

void backup_close() {
  g_save.clear();
  g_save_tail.clear();
  g_save_path.clear();
}

void backup_reset() {
  g_bk_sel = false;
  g_bk_cmd = 0;
  g_bk_n = 0;
  g_bk_addr = 0;
  g_bk_status = 0;
  g_bk_out = 0;
  g_save_dirty = g_save_unsaved = g_idle_pending = false;
  g_last_store = 0;
}

void backup_end() { end_transfer(); }
u8 backup_out() { return g_bk_out; }

void backup_byte(u8 b, bool hold) {
  u32 n = 0;
  if (!g_bk_sel) {
    g_bk_sel = true;
    g_bk_cmd = b;
    g_bk_addr = 0;
  } else {
    n = g_bk_n + 1;
  }
  g_bk_n = n;
  bool small = g_save.size() <= 512;
  u32 width = backup_width();
  u8 code = small ? g_bk_cmd & ~0x08 : g_bk_cmd;
  u8 out = 0xFF;
  switch (code) {
    case 0x06:
      g_bk_status |= 0x02;
      break;
    case 0x04:
      g_bk_status &= 0x7D;
      break;
    case 0x05:
      if (n > 0) out = g_bk_status;
      break;
    case 0x01:
      if (n == 1) g_bk_status = (b & 0x0C) | (g_bk_status & 0x03);
      break;
    case 0x03:
    case 0x02:
    case 0x0A:
      if (n == 0) {
        // the 512-byte chip carries address bit 8 in the command byte
        if (small) g_bk_addr = (g_bk_cmd >> 3) & 1;
      } else if (n <= width) {
        g_bk_addr = g_bk_addr << 8 | b;
      } else {
        // an empty backup memory (no save file, --save-size 0) reads 0xFF
        // and drops every write
        if (!g_save.empty()) {
          size_t at = g_bk_addr < g_save.size() ? g_bk_addr : g_bk_addr % g_save.size();
          if (code == 0x03) {
            out = g_save[at];
          } else if (g_bk_status & 0x02) {
            g_save[at] = b;
            g_save_dirty = g_save_unsaved = g_idle_pending = true;
            g_last_store = nds_now();
          }
        }
        ++g_bk_addr;
      }
      break;
    case 0x9F:
      break;
    default:
      nds_once("backup cmd", code, "backup: command %02X not done", code);
      break;
  }
  g_bk_out = out;
  nds_trace("backup: %02X -> %02X%s", b, out, hold ? "" : " (end)");
  if (!hold) end_transfer();
}

}  // namespace cart_parts

bool cart_save() {
  if (!g_save_unsaved || g_save_path.empty() || g_save_released) return true;
  if (!write_save()) {
    nds_note("backup memory: cannot write %s (%s)", g_save_path.c_str(), std::strerror(errno));
    return false;
  }
  g_save_unsaved = g_idle_pending = false;
  nds_note("backup memory written to %s", g_save_path.c_str());
  return true;
}

void cart_vblank() {
  if (!g_idle_pending || g_save_released) return;
  u64 now = nds_now();
  if (now < g_last_store || now - g_last_store < kDsHz) return;
  // one attempt per burst of stores: a failing disk is not retried every frame
  g_idle_pending = false;
  cart_save();
}

void cart_save_release() { g_save_released = true; }

std::vector<u8> const& cart_backup() { return g_save; }
std::string const& cart_save_path() { return g_save_path; }
