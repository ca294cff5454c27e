/*
 * Reads a cartridge dump from a copy in memory or through an open file descriptor, and decodes its
 * header, file system and banner. fd_ tells the two sources apart; the bulk read picks one and
 * cuts requests to size_, and the little-endian getters, the directory walk and the banner decoder
 * are built on it. files fills its path map on first use, and file_range turns a path into an id
 * and then into a byte range. load, open and assign begin with reset, so nothing of an earlier
 * dump remains.
 */
#include "cart_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kWindow = 64 * 1024;

// Each UTF-16 unit as a code point by itself.
void put_utf8(std::string& s, std::uint32_t u) {
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | (u >> 6));
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (u >> 12));
    s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
}

std::uint8_t widen5(std::uint32_t v) { return static_cast<std::uint8_t>(v * 255 / 31); }

}  // namespace

CartView::~CartView() { reset(); }

CartView::CartView(CartView&& other) noexcept { *this = std::move(other); }

CartView& CartView::operator=(CartView&& other) noexcept {
  if (this == &other) return *this;
  reset();
  bytes_ = std::move(other.bytes_);
  fd_ = other.fd_;
  size_ = other.size_;
  window_ = std::move(other.window_);
  window_at_ = other.window_at_;
  walked_ = other.walked_;
  files_ = std::move(other.files_);
  // Give up the descriptor before the reset, which would otherwise close the file now held here.
  other.fd_ = -1;
  other.reset();
  return *this;
}

void CartView::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  bytes_.clear();
  size_ = 0;
  window_.clear();
  window_at_ = 0;
  walked_ = false;
  files_.clear();
}

// Uses open for the checks and the size, then assign, whose reset closes the descriptor again. A
// file that shrinks meanwhile comes up short and fails the load.
bool CartView::load(std::string const& path) {
  if (!open(path)) return false;
  std::vector<std::uint8_t> all(size_);
  std::size_t got = 0;
  while (got < all.size()) {
    ssize_t n = pread(fd_, all.data() + got, all.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != all.size()) {
    reset();
    return false;
  }
  assign(std::move(all));
  return true;
}

bool CartView::open(std::string const& path) {
  reset();
  // non-blocking, so that a FIFO cannot hold up the open; it is no dump,
  // nor is a folder or a device
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void CartView::assign(std::vector<std::uint8_t> bytes) {
  reset();
  bytes_ = std::move(bytes);
  size_ = bytes_.size();
}

std::size_t CartView::read(std::uint64_t offset, void* out, std::size_t n) const {
  if (offset >= size_) return 0;
  n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset));
  if (fd_ < 0) {
    std::memcpy(out, bytes_.data() + offset, n);
    return n;
  }
  auto* dst = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  if (n >= kWindow) {
    // large reads go straight to the file
    while (done < n) {
      ssize_t r = pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    return done;
  }
  while (done < n) {
    std::uint64_t at = offset + done;
    // Outside the window: refill it from at onwards. With a full window at 0x1000, an 8-byte read
    // at 0x10FFC takes 4 bytes, then refills at 0x11000 for the rest.
    if (at < window_at_ || at >= window_at_ + window_.size()) {
      window_.resize(kWindow);
      window_at_ = at;
      std::size_t got = 0;
      while (got < kWindow) {
        ssize_t r = pread(fd_, window_.data() + got, kWindow - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
      // Shrunk to what was read, so the range test above never covers bytes that did not arrive.
      window_.resize(got);
      if (got == 0) break;
    }
    std::size_t k = std::min<std::size_t>(n - done, window_at_ + window_.size() - at);
    std::memcpy(dst + done, window_.data() + (at - window_at_), k);
    done += k;
  }
  return done;
}

std::vector<std::uint8_t> CartView::read(std::uint64_t offset, std::size_t n) const {
  if (offset >= size_) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset)));
  out.resize(read(offset, out.data(), out.size()));
  return out;
}

std::uint32_t CartView::u8_at(std::uint64_t offset) const {
  std::uint8_t b = 0;
  read(offset, &b, 1);
  return b;
}

std::uint32_t CartView::u16_at(std::uint64_t offset) const { return u8_at(offset) | u8_at(offset + 1) << 8; }

std::uint32_t CartView::u32_at(std::uint64_t offset) const {
  return u16_at(offset) | u16_at(offset + 2) << 16;
}

CartHeader CartView::header() const {
  CartHeader h;
  for (int i = 0; i < 4; ++i) h.game_code[i] = static_cast<char>(u8_at(0x0C + i));
  h.fnt_offset = u32_at(0x40);
  h.fnt_size = u32_at(0x44);
  h.fat_offset = u32_at(0x48);
  h.fat_size = u32_at(0x4C);
  h.banner_offset = u32_at(0x68);
  return h;
}

// Offsets are 32-bit sums, as the card's own tables are read.
void CartView::walk(std::uint32_t fnt, std::uint16_t dir, std::string const& prefix, int depth,
                    std::vector<bool>& seen) const {
  if (depth > kCartMaxDepth) return;
  // The low 12 bits number the directory (the root 0xF000 is 0), so index fits the 4096 entries of
  // seen.
  std::uint32_t index = dir & 0xFFFu;
  if (seen[index]) return;
  seen[index] = true;
  // Each directory has an 8-byte entry: the offset of its name list from fnt, then the id of its
  // first file.
  std::uint32_t entry = fnt + index * 8u;
  std::uint32_t p = fnt + u32_at(entry);
  std::uint32_t file = u16_at(entry + 4);
  while (p < size_) {
    std::uint32_t tl = u8_at(p);
    if (tl == 0) return;
    // The high bit marks a directory and the low 7 bits give the name's length. 0x85 is a
    // directory with a 5-byte name and a 2-byte id, so the next entry is 8 bytes on; 0x05 is a
    // file, with the next entry 6 bytes on.
    std::uint32_t len = tl & 0x7F;
    std::string name;
    for (std::uint32_t k = 0; k < len && p + 1 + k < size_; ++k) name += static_cast<char>(u8_at(p + 1 + k));
    std::uint32_t next = p + 1 + len + (tl & 0x80 ? 2 : 0);
    // a list that wraps past 4 GiB would be walked again and again
    if (next < p) return;
    if (tl & 0x80) {
      auto sub = static_cast<std::uint16_t>(u16_at(p + 1 + len));
      p = next;
      walk(fnt, sub, prefix + name + "/", depth + 1, seen);
    } else {
      // The list stores no file ids; they count up from the directory's first.
      files_[prefix + name] = static_cast<std::uint16_t>(file);
      ++file;
      p = next;
    }
  }
}

std::map<std::string, std::uint16_t> const& CartView::files() const {
  if (!walked_) {
    // Set even without a header, so the empty result is kept as well; reset clears it for the next
    // dump.
    walked_ = true;
    if (has_header()) {
      std::vector<bool> seen(0x1000, false);
      walk(u32_at(0x40), kCartRootDir, "", 0, seen);
    }
  }
  return files_;
}

bool CartView::file_range(std::string const& path, std::uint32_t* start, std::uint32_t* end) const {
  auto const& all = files();
  auto it = all.find(path);
  if (it == all.end()) return false;
  std::uint32_t fat = size_ >= 0x4C ? u32_at(0x48) : 0;
  std::uint32_t entry = fat + it->second * 8u;
  // Widened to 64 bits, since entry + 8 could wrap in 32 and pass the test.
  if (static_cast<std::uint64_t>(entry) + 8 > size_) return false;
  std::uint32_t s = u32_at(entry), e = u32_at(entry + 4);
  if (e <= s || e > size_) return false;
  *start = s;
  *end = e;
  return true;
}

std::vector<std::uint8_t> CartView::file(std::string const& path) const {
  std::uint32_t s = 0, e = 0;
  if (!file_range(path, &s, &e)) return {};
  return read(s, e - s);
}

bool CartView::banner(CartBanner* out) const {
  std::uint32_t at = u32_at(0x68);
  if (!has_header() || at == 0) return false;
  std::vector<std::uint8_t> b = read(at, kCartBannerBytes);
  if (b.size() != kCartBannerBytes) return false;
  CartBanner r;
  // Entry 0 keeps its zeros and is thus transparent. For the others, 0x001F gives 255, 0, 0, 255.
  for (int i = 1; i < 16; ++i) {
    std::uint32_t c = b[0x220 + 2 * i] | b[0x221 + 2 * i] << 8;
    r.palette[4 * i + 0] = widen5(c & 31);
    r.palette[4 * i + 1] = widen5((c >> 5) & 31);
    r.palette[4 * i + 2] = widen5((c >> 10) & 31);
    r.palette[4 * i + 3] = 255;
  }
  for (int ty = 0; ty < 4; ++ty)
    for (int tx = 0; tx < 4; ++tx)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          // Tiles are 32 bytes, 4 per row of 8 pixels, the low nibble being the left pixel. For tx
          // 2, ty 1, x 5, y 3 this is byte 0x20 + 192 + 12 + 2, high nibble, drawn at pixel 11 *
          // 32 + 21 = 373.
          std::uint8_t byte = b[0x20 + (ty * 4 + tx) * 32 + y * 4 + x / 2];
          int index = x & 1 ? byte >> 4 : byte & 15;
          int px = (ty * 8 + y) * 32 + tx * 8 + x;
          std::memcpy(&r.icon[4 * px], &r.palette[4 * index], 4);
        }
  auto title = [&](std::size_t from) {
    std::string s;
    // 128 units are 256 bytes, so the title at 0x340 ends exactly at kCartBannerBytes and stays
    // within b.
    for (std::size_t i = 0; i < 128; ++i) {
      std::uint32_t u = b[from + 2 * i] | b[from + 2 * i + 1] << 8;
      if (u == 0) break;
      put_utf8(s, u);
    }
    return s;
  };
  r.title_ja = title(0x240);
  r.title_en = title(0x340);
  *out = std::move(r);
  return true;
}

std::string cart_game_code(CartHeader const& header) {
  std::string code;
  for (char c : header.game_code) {
    // A zero byte or a small letter ends the code here, which leaves fewer than four characters
    // and makes cart_game_code_ok false.
    if (c < '0' || c > 'Z') break;
    code += c;
  }
  return code;
}

bool cart_game_code_ok(CartHeader const& header) { return cart_game_code(header).size() == 4; }

std::string cart_title_line(std::string const& title) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from <= title.size()) {
    std::size_t nl = title.find('\n', from);
    if (nl == std::string::npos) nl = title.size();
    if (nl > from) lines.push_back(title.substr(from, nl - from));
    from = nl + 1;
  }
  // The lines Big, Game and Maker become "Big Game"; a title of a single line is kept whole.
  if (lines.size() >= 2) lines.pop_back();
  std::string line;
  for (auto const& l : lines) line += (line.empty() ? "" : " ") + l;
  return line;
}
