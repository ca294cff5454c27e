// ZIP archives (.osk) read from memory: the central directory into file keys,
// each entry decoded on demand (stored, or raw deflate through stb's zlib
// decoder).
#include <cstring>

#include "game/skins/ryx_skin_osu.h"

extern "C" int stbi_zlib_decode_noheader_buffer(char* obuffer, int olen, char const* ibuffer, int ilen);

namespace ryx {
namespace {

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint64_t kEndSize = 22;
constexpr std::uint64_t kEndWindow = 65999;  // the end record starts at most this far from the end
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kLocalSize = 30;
constexpr size_t kStreamPad = 8;

std::uint32_t u16_at(Bytes const& b, std::uint64_t at) { return b[at] | b[at + 1] << 8; }

std::uint32_t u32_at(Bytes const& b, std::uint64_t at) {
  return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
         std::uint32_t(b[at + 3]) << 24;
}

struct Entry {
  std::uint32_t method;
  std::uint32_t packed;
  std::uint32_t size;
  std::uint64_t local;
};

Bytes load_entry(Bytes const& zip, Entry const& e) {
  std::uint64_t const n = zip.size();
  if (e.local + kLocalSize > n || u32_at(zip, e.local) != kLocalSig) return {};
  std::uint64_t const start = e.local + kLocalSize + u16_at(zip, e.local + 26) + u16_at(zip, e.local + 28);
  if (start + e.packed > n) return {};
  auto const* data = zip.data() + start;
  if (e.method == 0) {
    // a stored entry's two sizes must agree, so the size cap holds for both
    if (e.packed != e.size) return {};
    return Bytes(data, data + e.packed);
  }
  if (e.method != 8 || e.size == 0) return {};
  // stb's decoder refuses a stream whose last code lies in its final two
  // bytes unless more input follows; a complete stream ends before the zeros,
  // and the output count must still match
  Bytes in(data, data + e.packed);
  in.resize(in.size() + kStreamPad, 0);
  Bytes out(e.size);
  int const got = stbi_zlib_decode_noheader_buffer(reinterpret_cast<char*>(out.data()), int(e.size),
                                                   reinterpret_cast<char const*>(in.data()), int(in.size()));
  if (got < 0 || std::uint32_t(got) != e.size) return {};
  return out;
}

}  // namespace

bool zip_files(std::shared_ptr<Bytes const> const& archive, Files& files) {
  Bytes const& zip = *archive;
  std::uint64_t const n = zip.size();
  if (n < kEndSize) return false;
  std::uint64_t const lowest = n > kEndWindow ? n - kEndWindow : 0;
  std::uint64_t end = n - kEndSize;
  while (u32_at(zip, end) != kEndSig) {
    if (end == lowest) return false;
    --end;
  }
  std::uint32_t const count = u16_at(zip, end + 10);
  std::uint64_t at = u32_at(zip, end + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + kCentralSize > n || u32_at(zip, at) != kCentralSig) return false;
    std::uint32_t const name_len = u16_at(zip, at + 28);
    if (at + kCentralSize + name_len > n) return false;
    std::string name(reinterpret_cast<char const*>(zip.data() + at + kCentralSize), name_len);
    Entry const e{u16_at(zip, at + 10), u32_at(zip, at + 20), u32_at(zip, at + 24), u32_at(zip, at + 42)};
    std::uint64_t const next = at + kCentralSize + name_len + u16_at(zip, at + 30) + u16_at(zip, at + 32);
    // both sizes are capped: a stored entry returns its packed bytes
    bool const skip = name.empty() || name.back() == '/' || e.size > kFileCap || e.packed > kFileCap;
    if (!skip) files.map[file_key(name)] = [archive, e] { return load_entry(*archive, e); };
    at = next;
  }
  return true;
}

}  // namespace ryx
