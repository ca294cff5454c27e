// A read-only view of a cartridge dump as a file on disk, apart from the
// emulated cartridge (replacement files of the command line are not seen):
// the header fields, the cartridge's file system and the banner. Shared by
// the runner's product layer and the launcher.
//
// Every read is bounded by the dump's size; bytes past its end read as 0.
// The file system is walked once, on first use: directories are entered
// down to 16 levels below the root and no deeper, each directory at most
// once (an entry that leads back to a directory already walked is passed
// over), and a later entry with the same path wins.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The header fields of the first 512 bytes (little-endian).
struct CartHeader {
  char game_code[4] = {};           // 0x0C, as it stands
  std::uint32_t fnt_offset = 0;     // 0x40, file name table
  std::uint32_t fnt_size = 0;       // 0x44
  std::uint32_t fat_offset = 0;     // 0x48, file allocation table
  std::uint32_t fat_size = 0;       // 0x4C
  std::uint32_t banner_offset = 0;  // 0x68, 0 for none
};

// The banner: icon, palette and the Japanese and English titles.
struct CartBanner {
  // 32 x 32 pixels RGBA, rows from the top, from the 4-bit tiles at 0x20
  std::array<std::uint8_t, 32 * 32 * 4> icon = {};
  // the 16 BGR555 colours at 0x220 as RGBA, each channel v as v * 255 / 31;
  // entry 0 is transparent black
  std::array<std::uint8_t, 16 * 4> palette = {};
  // UTF-8, up to the first 0 of 128 UTF-16 units (each unit encoded by
  // itself, surrogates included); lines end with '\n', the last line names
  // the publisher
  std::string title_ja;  // at 0x240
  std::string title_en;  // at 0x340
};

// Bytes of the banner read: up to the end of the English title.
constexpr std::uint32_t kCartBannerBytes = 0x440;
// Directories deeper than this below the root are not entered.
constexpr int kCartMaxDepth = 16;
// The root directory's id.
constexpr std::uint16_t kCartRootDir = 0xF000;

// Owns the dump's bytes (load) or its open file (open). One thread at a
// time; movable, not copyable.
class CartView {
 public:
  CartView() = default;
  ~CartView();
  CartView(CartView&& other) noexcept;
  CartView& operator=(CartView&& other) noexcept;
  CartView(CartView const&) = delete;
  CartView& operator=(CartView const&) = delete;

  // Reads the whole file into memory: later changes of the file are not
  // seen. False when it cannot be opened or read; the view is then empty.
  bool load(std::string const& path);
  // Keeps the file open and reads what is asked for when it is asked for
  // (the launcher's way: a dump is large and mostly not needed).
  bool open(std::string const& path);
  // A view of bytes in memory.
  void assign(std::vector<std::uint8_t> bytes);

  // The dump's size in bytes (0 for an empty view).
  std::uint64_t size() const { return size_; }
  // At least the 512 bytes of a header.
  bool has_header() const { return size_ >= 512; }
  // The header's fields (zeros past the end of a short dump).
  CartHeader header() const;

  // Copies up to n bytes at offset into out; returns how many there were
  // (fewer at the end of the dump).
  std::size_t read(std::uint64_t offset, void* out, std::size_t n) const;
  std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t n) const;
  std::uint32_t u8_at(std::uint64_t offset) const;
  std::uint32_t u16_at(std::uint64_t offset) const;
  std::uint32_t u32_at(std::uint64_t offset) const;

  // Every file of the file system by its path: directory names from the
  // root and the file name joined by '/', no leading '/' ("data/3d/x.ntft").
  // Empty for a dump without a header.
  std::map<std::string, std::uint16_t> const& files() const;
  // The byte range [start, end) in the dump of the file at path: false for
  // an unknown path, an allocation entry that does not lie whole in the
  // dump, or a range that is empty, reversed or past the dump's end.
  bool file_range(std::string const& path, std::uint32_t* start, std::uint32_t* end) const;
  // That file's bytes, as stored (no decompression); empty when
  // file_range is false.
  std::vector<std::uint8_t> file(std::string const& path) const;

  // The banner; false when the header names none (offset 0) or its
  // kCartBannerBytes do not lie whole in the dump.
  bool banner(CartBanner* out) const;

 private:
  void reset();
  void walk(std::uint32_t fnt, std::uint16_t dir, std::string const& prefix, int depth,
            std::vector<bool>& seen) const;

  std::vector<std::uint8_t> bytes_;  // load and assign
  int fd_ = -1;                      // open
  std::uint64_t size_ = 0;
  // open: one window of the file, so that the walk's small reads do not
  // each cost a system call
  mutable std::vector<std::uint8_t> window_;
  mutable std::uint64_t window_at_ = 0;
  mutable bool walked_ = false;
  mutable std::map<std::string, std::uint16_t> files_;
};

// The game code as the launcher reads it: the header's code bytes from the
// first while each is between '0' and 'Z' (ASCII); all four passed means a
// DS cartridge header.
std::string cart_game_code(CartHeader const& header);
bool cart_game_code_ok(CartHeader const& header);

// A banner title as one line: split at '\n', empty lines dropped, the last
// line (the publisher) dropped when two or more remain, the rest joined
// with one space.
std::string cart_title_line(std::string const& title);
