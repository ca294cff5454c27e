// Custom songs: the catalogue of the customs folder, custom.ini, the
// best-score table with scores.ini, and the module's start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "game/core/games.h"
#include "game/core/ryx_paths.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/atomic_file.h"
#include "ryx_customs_inner.h"

namespace fs = std::filesystem;

namespace ryx {

namespace {

// Holds its entries by value, so a Custom pointer taken from it, g_playing included, dies when the
// vector is cleared, sorted or grown. reload_catalog carries the playing song across by id for
// that reason.
std::vector<Custom> g_catalog;
// Keyed by folder name, a dot and the difficulty letter: song "abc" at 'n' is "abc.n". Names that
// scores.ini cannot hold live here too and are skipped when the text is made.
std::map<std::string, CustomScore> g_scores;
std::string g_dir;
Custom const* g_playing = nullptr;

// Also fixes the order in which a custom's letters are stored, whatever order custom.ini lists
// them in.
constexpr char kLetters[] = "enhx";

bool read_text(std::string const& path, std::string& out) {
  std::vector<u8> bytes;
  if (!read_whole(path, bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// Calls each(line) for every line of text: lines end at '\n', a '\r'
// before it is dropped, and a last line without '\n' counts.
template <typename F>
void each_line(std::string const& text, F&& each) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // The end > at test keeps an empty line from looking at the byte before its own start. For
    // "a\r\nb" the first pass has at 0, end 2 and stop 1, giving "a"; the second starts at 3 and
    // gives "b".
    size_t stop = end > at && text[end - 1] == '\r' ? end - 1 : end;
    each(text.substr(at, stop - at));
    at = end + 1;
  }
}

// A decimal as atoi reads it (blanks, a sign, digits; no number gives 0),
// held to the range of T instead of overflowing.
template <typename T>
bool read_number(char const*& p, T& out) {
  char* end = nullptr;
  // On success p moves past the number, so calls can be chained along one line; with no digits p
  // and out stay as they were. Read as i32, 3000000000 becomes 2147483647; read as u32, -5 becomes
  // 0.
  long long v = std::strtoll(p, &end, 10);
  if (end == p) return false;
  p = end;
  long long const lo = static_cast<long long>(std::numeric_limits<T>::min());
  long long const hi = static_cast<long long>(std::numeric_limits<T>::max());
  out = static_cast<T>(v < lo ? lo : v > hi ? hi : v);
  return true;
}

i32 read_i32(std::string const& text) {
  char const* p = text.c_str();
  i32 v = 0;
  return read_number(p, v) ? v : 0;
}

std::string the_customs_folder() {
  auto it = g_cfg.ports.find("customs-dir");
  if (it != g_cfg.ports.end()) return it->second;
  return data_dir() + "customs";
}

}  // namespace

bool read_whole(std::string const& path, std::vector<u8>& out) {
  // O_NONBLOCK matters for a path that is a FIFO: a plain read-only open would wait for a writer
  // before the file type could be checked.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool const stated = fstat(fd, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // close may overwrite errno, so the reason is saved first and put back for the caller.
    // Anything but a regular file reports EINVAL.
    int saved = stated ? EINVAL : errno;
    close(fd);
    errno = saved;
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    // The file shrank after fstat: the loop ends here and the resize below drops the unread tail.
    // Bytes added after fstat are not read.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  close(fd);
  return true;
}

// An empty letter list accepts any letter. The strict comparison below is what makes the earlier
// letter win a tie.
char Custom::pick(char asked) const {
  if (difficulties.empty() || difficulties.find(asked) != std::string::npos) return asked;
  char best = difficulties[0];
  int nearest = INT_MAX;
  for (char c : difficulties) {
    int d = std::abs(difficulty_index(c) - difficulty_index(asked));
    if (d < nearest) {
      nearest = d;
      best = c;
    }
  }
  return best;
}

std::vector<Custom> const& customs() { return g_catalog; }

std::string const& customs_folder() { return g_dir; }

// Uses find rather than operator[], so asking for a missing score adds no all-zero entry that
// scores_text would later write out.
CustomScore custom_best(std::string const& id, char letter) {
  auto it = g_scores.find(id + '.' + letter);
  return it == g_scores.end() ? CustomScore{} : it->second;
}

Custom const* custom_playing() { return g_playing; }

void set_custom_playing(Custom const* c) { g_playing = c; }

// Fails only when the file cannot be read; c then keeps its defaults. The split is at the first
// '=' and blanks are not trimmed, so a value may itself contain '='. A repeated "file" key adds a
// path, while a repeated "title" replaces the earlier one.
bool read_custom_ini(std::string const& path, Custom& c) {
  std::string text;
  if (!read_text(path, text)) return false;
  each_line(text, [&](std::string const& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (key == "title") {
      c.title = value;
    } else if (key == "artist") {
      c.artist = value;
    } else if (key == "stage") {
      c.stage = value;
    } else if (key == "replaces") {
      c.replaces = value;
    } else if (key == "stage_index") {
      c.stage_index = read_i32(value);
    } else if (key == "file") {
      c.files.push_back(value);
    } else if (key == "difficulties") {
      // Rebuilt in kLetters order with unknown characters dropped: "xqe" becomes "ex". A value
      // with no known letter leaves the default set, so the list never ends up empty here.
      std::string letters;
      for (char l : std::string(kLetters))
        if (value.find(l) != std::string::npos) letters += l;
      if (!letters.empty()) c.difficulties = letters;
    } else {
      c.extra[key] = value;
    }
  });
  return true;
}

// Appends to g_catalog, so the caller empties it first. A customs folder that is missing or cannot
// be listed sets ec and gives an empty catalogue instead of an exception.
void load_catalog() {
  g_dir = the_customs_folder();
  std::error_code ec;
  fs::directory_iterator it(fs::path(g_dir), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    fs::path const dir = it->path();
    fs::path const ini = dir / "custom.ini";
    std::error_code stat_ec;
    // symlink_status looks at the link itself, so a custom.ini that is a dangling link still lists
    // its folder. The result of read_custom_ini is not checked either: an unreadable file gives an
    // entry with default fields.
    if (!fs::exists(fs::symlink_status(ini, stat_ec))) continue;
    Custom c;
    c.id = dir.filename().string();
    c.dir = dir.string();
    read_custom_ini(ini.string(), c);
    if (!score_key_ok(c.id))
      nds_note("ryx customs: %s: its best scores are kept in memory only (scores.ini cannot hold that name)",
               c.id.c_str());
    g_catalog.push_back(std::move(c));
  }
  // Directory order is unspecified; the id settles equal stage indices so that the list comes out
  // the same on each load.
  std::sort(g_catalog.begin(), g_catalog.end(), [](Custom const& a, Custom const& b) {
    return a.stage_index != b.stage_index ? a.stage_index < b.stage_index : a.id < b.id;
  });
}

void reload_catalog() {
  // The id is copied before the clear, because g_playing points into the vector about to be
  // emptied. If the reloaded catalogue lacks that id, g_playing stays null.
  std::string playing = g_playing ? g_playing->id : std::string();
  bool const was_playing = g_playing != nullptr;
  g_playing = nullptr;
  g_catalog.clear();
  load_catalog();
  if (!was_playing) return;
  for (Custom const& c : g_catalog) {
    if (c.id == playing) {
      g_playing = &c;
      break;
    }
  }
}

// Depends on g_dir, which load_catalog sets, so the catalogue has to be loaded before scores are
// read or written.
std::string scores_path() { return (fs::path(g_dir) / "scores.ini").string(); }

std::map<std::string, CustomScore>& custom_scores() { return g_scores; }

// A leading '#' would read back as a comment, '=' would end the key early and a newline would
// split the line. The loop takes unsigned char so that UTF-8 bytes from 0x80 up do not turn
// negative and fail the 0x20 test.
bool score_key_ok(std::string const& key) {
  if (!key.empty() && key[0] == '#') return false;
  for (unsigned char c : key)
    if (c == '=' || c < 0x20 || c == 0x7F) return false;
  return true;
}

// key and score are assigned only once the line has parsed. "abc.n=1000 10 2 1 0 1" gives key
// "abc.n", score 1000, 10, 2 and 1 for the three grades, no misses, cleared.
bool read_score_line(std::string const& line, std::string& key, CustomScore& score) {
  if (line.empty() || line[0] == '#') return false;
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  std::string const rest = line.substr(eq + 1);
  char const* p = rest.c_str();
  CustomScore s;
  i32 cleared = 0;
  if (!read_number(p, s.score) || !read_number(p, s.count300) || !read_number(p, s.count100) ||
      !read_number(p, s.count50) || !read_number(p, s.miss))
    return false;
  // The sixth number is optional: a line with just the first five still loads, as not cleared.
  s.cleared = read_number(p, cleared) && cleared != 0;
  key = line.substr(0, eq);
  score = s;
  return true;
}

// Merges into the table: a later line for the same key wins, and keys absent from the file keep
// their value in memory.
void read_scores() {
  std::string text;
  if (!read_text(scores_path(), text)) return;
  each_line(text, [](std::string const& line) {
    std::string key;
    CustomScore s;
    if (read_score_line(line, key, s)) g_scores[key] = s;
  });
}

std::string scores_text(std::map<std::string, CustomScore> const& table) {
  std::string text = "# Customs (" + std::string(game().id) +
                     "): the best score of each custom and difficulty (score 300 100 50 miss cleared).\n"
                     "# Its own file: the campaign's save is never touched by Customs.\n";
  for (auto const& [key, s] : table) {
    if (!score_key_ok(key)) continue;
    // The longest line needs 62 characters: '=', a 10-digit score, four counts of up to 11 with a
    // blank each, the cleared digit with its blank, and the newline.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "=%u %d %d %d %d %d\n", s.score, s.count300, s.count100, s.count50,
                  s.miss, s.cleared ? 1 : 0);
    text += key;
    text += numbers;
  }
  return text;
}

bool write_scores() {
  std::string const path = scores_path();
  std::string const text = scores_text(g_scores);
  if (atomic_write(path, text)) return true;
  nds_note("ryx customs: cannot write %s", path.c_str());
  return false;
}

// The reload comes first because it sets the folder that scores_path builds on; read_scores then
// fills the table before customs mode starts.
void customs_init() {
  reload_catalog();
  auto it = g_cfg.ports.find("customs-import");
  if (it != g_cfg.ports.end()) nds_note("ryx customs: %s", customs_import(it->second).c_str());
  read_scores();
  customs_mode_start();
  nds_note("ryx customs: %zu in %s (%s)", g_catalog.size(), g_dir.c_str(), game().id);
}

}  // namespace ryx
