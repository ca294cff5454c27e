// Custom songs: the import of a custom's folder (copied as it is) and of a
// custom ROM (compared file by file with the user's cartridge; the changed
// files and a custom.ini make the custom).
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "game/core/games.h"
#include "machine/config.h"
#include "machine/log.h"
#include "platform/atomic_file.h"
#include "platform/cart_view.h"
#include "ryx_customs_inner.h"

namespace fs = std::filesystem;

namespace ryx {

namespace {

// Bytes written whole at path; false with the system's text of the error.
bool write_whole(std::string const& path, void const* data, size_t size, std::string& error) {
  AtomicWriteResult const r = atomic_write(path, data, size);
  if (!r) error = std::strerror(r.error);
  return r.ok;
}

// Like `write_whole`, this yields the system's own wording, so a failure reads alike whether it
// came from `std::filesystem` or from errno.
std::string error_text(std::error_code const& ec) { return ec.message(); }

// A path of the cartridge's file system that can name a file here: no
// part "." or "..", no '\\' and no NUL.
bool cart_path_ok(std::string const& path) {
  if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return false;
  // The bound is `<=` so that the part after a last '/' is tested too. Without a further '/',
  // `find` gives npos, `min` turns it into the size, and `at` then passes the size and ends the
  // loop. "a/../b" gives "a", then "..", and is refused.
  for (size_t at = 0; at <= path.size();) {
    size_t end = std::min(path.find('/', at), path.size());
    std::string_view part(path.data() + at, end - at);
    if (part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// A value for one custom.ini line: a line break in a file name would start
// a line of its own (a key of the file's choosing).
std::string one_line(std::string text) {
  // Each break becomes one blank, so "\r\n" leaves two and the length stays the same.
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::replace(text.begin(), text.end(), '\r', ' ');
  return text;
}

// The order test comes first in meaning too: once it holds, `second - first` cannot wrap. An empty
// range passes, and so does one that ends exactly at `size`.
bool range_inside(std::pair<u32, u32> r, size_t size) { return r.first <= r.second && r.second <= size; }

// Every part of outer starts inner (both canonical).
bool holds(fs::path const& outer, fs::path const& inner) {
  // Whole parts are compared, not characters: "/a/b" holds "/a/b/c" and itself, but not "/a/bc".
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

bool entry_exists(fs::path const& p) {
  // `symlink_status` looks at the link itself, so a link whose target is gone still counts as a
  // taken name.
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Copies the files and folders of from into to (which exists); links and
// special files are passed over with a line. The top folder's custom.ini
// comes last, so that an unfinished copy is no custom.
bool copy_folder(fs::path const& from, fs::path const& to, bool top, std::string& error) {
  std::error_code ec;
  // The folder is listed to its end before the first write, because the copy order needs all the
  // names.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    entries.push_back(it->path());
  if (ec) {
    error = error_text(ec);
    return false;
  }
  // shorter names first: the atomic write takes name + ".tmp" for its new
  // file, so a file of that name must come after; at the top the custom.ini
  // files come last
  auto late = [top](fs::path const& p) { return top && p.filename().string().rfind("custom.ini", 0) == 0; };
  // The keys are the late flag, then length, then bytes. At the top, "b", "aa", "custom.ini",
  // "custom.ini.tmp" is the resulting order. `late` is a prefix test so that the last of these
  // still follows the file whose temporary name it bears.
  std::sort(entries.begin(), entries.end(), [&](fs::path const& a, fs::path const& b) {
    std::string const x = a.filename().string(), y = b.filename().string();
    if (late(a) != late(b)) return late(b);
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  });
  for (fs::path const& p : entries) {
    // The status is that of the entry itself, not of a link's target. A link to a folder is
    // therefore never entered, and a ring of links cannot make the recursion endless.
    fs::file_status st = fs::symlink_status(p, ec);
    if (ec) {
      error = error_text(ec);
      return false;
    }
    fs::path const dest = to / p.filename();
    if (fs::is_directory(st)) {
      fs::create_directory(dest, ec);
      if (ec) {
        error = error_text(ec);
        return false;
      }
      // `top` is false below the first level: a custom.ini in a subfolder does not make the
      // custom, so it sorts like any other name.
      if (!copy_folder(p, dest, false, error)) return false;
    } else if (fs::is_regular_file(st)) {
      std::vector<u8> bytes;
      if (!read_whole(p.string(), bytes)) {
        // errno is what `read_whole` left, so no other call may come between the two.
        error = std::strerror(errno);
        return false;
      }
      if (!write_whole(dest.string(), bytes.data(), bytes.size(), error)) return false;
    } else {
      nds_note("ryx customs: %s is a link or a special file: not copied", p.string().c_str());
    }
  }
  return true;
}

// Success and failure both come back as the message to show. The checks for custom.ini, a taken
// name and nesting run before anything is created, so a refusal leaves nothing to undo.
std::string import_folder(std::string const& path) {
  std::string const name = base_name(path);
  fs::path const source(path);
  if (!entry_exists(source / "custom.ini")) return name + " has no custom.ini: not a custom's folder.";
  fs::path const dest = fs::path(customs_folder()) / name;
  if (entry_exists(dest)) return "A custom named " + name + " is already there.";
  std::error_code ec;
  // Links are resolved on both sides before `holds` compares them; otherwise a link could hide
  // that the customs folder lies inside the source.
  fs::path const from = fs::canonical(source, ec);
  if (ec) return "Could not copy " + path + ": " + error_text(ec);
  fs::path const folder = fs::weakly_canonical(fs::path(customs_folder()), ec);
  // copying a folder into itself would never end
  if (!ec && holds(from, folder)) return "Could not copy " + path + ": the customs folder is inside it";
  fs::create_directory(dest, ec);
  if (ec) return "Could not copy " + path + ": " + error_text(ec);
  std::string error;
  if (!copy_folder(from, dest, true, error)) {
    // `dest` was found absent above and made by this call, so the removal takes away only the
    // partial copy. `error` is a string of its own, so reusing `ec` here does not lose the cause.
    fs::remove_all(dest, ec);
    return "Could not copy " + path + ": " + error;
  }
  nds_note("ryx customs: imported the folder %s", path.c_str());
  return "Imported the folder " + name + ".";
}

std::string import_rom(std::string const& path) {
  std::string const name = base_name(path);
  RomFiles mine;
  RomFiles theirs;
  if (!mine.load(g_cfg.rom) || !theirs.load(path)) return "Could not read " + name + ".";
  Game const& g = game();
  if (std::memcmp(mine.image.data() + 12, theirs.image.data() + 12, 4) != 0)
    return name + " is not a custom of " + g.title + ".";
  // With tables of equal length, index i stands for the same entry in both images, and the names
  // can be taken from the user's cartridge alone.
  if (mine.fat.size() != theirs.fat.size()) return name + "'s file table is not this game's.";

  std::vector<size_t> changed;
  for (size_t i = 0; i < mine.fat.size(); ++i) {
    // An entry without a name has nothing to write as a file= line, so a change in it is passed
    // over.
    if (mine.names[i].empty()) continue;
    auto const a = mine.fat[i];
    auto const c = theirs.fat[i];
    bool const inside = range_inside(a, mine.image.size()) && range_inside(c, theirs.image.size());
    // A range outside its image counts as a difference, which also keeps `memcmp` from running on
    // it. Data that only moved is no change: [100, 108) against [200, 208) has length 8 in both,
    // so just the bytes decide.
    bool differs = a.second - a.first != c.second - c.first || !inside;
    if (!differs && a.second > a.first)
      differs =
          std::memcmp(mine.image.data() + a.first, theirs.image.data() + c.first, a.second - a.first) != 0;
    if (!differs) continue;
    // the new bytes must come from inside the custom ROM
    if (!range_inside(c, theirs.image.size()))
      return name + " is damaged: its file table puts " + mine.names[i] + " outside the file.";
    // Each index kept here has had its range in the custom ROM checked, and the write loop below
    // relies on that.
    changed.push_back(i);
  }

  std::string stage;
  static std::string const kSeq = "data/seq/";
  static std::string const kSeqEnd = ".seq_";
  for (size_t i : changed) {
    std::string const& file = mine.names[i];
    // 15 is the 9 characters of the prefix, the 5 of the ending and at least one between, so the
    // two cannot overlap.
    if (file.size() < 15 || file.compare(0, kSeq.size(), kSeq) != 0 ||
        file.compare(file.size() - kSeqEnd.size(), kSeqEnd.size(), kSeqEnd) != 0)
      continue;
    // The code runs from the prefix to the next '_': "data/seq/ab_c.seq_" gives "ab". The ending
    // itself has a '_', so the search always finds one. With several charts changed, the last
    // match sets `stage`.
    std::string const code = file.substr(kSeq.size(), file.find('_', kSeq.size()) - kSeq.size());
    for (char const* id : g.stages)
      if (code == id) stage = code;
  }
  // This test comes first, since without changes `stage` is empty as well and the other message
  // would mislead.
  if (changed.empty()) return name + " changes nothing of this game's files.";
  if (stage.empty()) return name + " changes no story stage's chart (not a custom Customs can play).";
  // The search needs no bound because `stage` was set only from an entry of `g.stages`.
  i32 stage_index = 0;
  while (stage != g.stages[static_cast<size_t>(stage_index)]) ++stage_index;

  std::string const title = rom_title(name, stage);
  std::string const folder = stage + "_" + sanitize(title);
  std::string const shown = display_title(title);
  fs::path dest = fs::path(customs_folder()) / folder;
  // A taken name gets a number, starting at 2: "ab_Song", "ab_Song_2", "ab_Song_3".
  for (int n = 2; entry_exists(dest); ++n)
    dest = fs::path(customs_folder()) / (folder + "_" + std::to_string(n));

  std::error_code ec;
  fs::create_directories(dest / "files", ec);
  if (ec) {
    fs::remove_all(dest, ec);
    return "Could not make " + dest.string() + ".";
  }
  std::string ini = "title=" + one_line(shown) + "\nartist=\nstage=" + stage +
                    "\nstage_index=" + std::to_string(stage_index) + "\nreplaces=" + stage +
                    "\nimported_from=" + one_line(path) + "\n";
  for (size_t i : changed) {
    std::string stored = mine.names[i];
    // "data/seq/x.seq_" is stored as "data__seq__x.seq_". `replacement` in ryx_customs_mode.cpp
    // builds the same name from the file= entry, so both must change together. The step of 2
    // passes the two characters just written.
    for (size_t at = 0; (at = stored.find('/', at)) != std::string::npos; at += 2)
      stored.replace(at, 1, "__");
    fs::path const file = dest / "files" / stored;
    auto const c = theirs.fat[i];
    std::string error;
    if (!write_whole(file.string(), theirs.image.data() + c.first, c.second - c.first, error)) {
      fs::remove_all(dest, ec);
      return "Could not write " + file.string() + ": " + error + ".";
    }
    // The entry keeps its slashes, as it is the cartridge path that a launch hands to
    // `--replace-file`.
    ini += "file=" + mine.names[i] + "\n";
  }
  // custom.ini is written after all the files it lists, so an import cut short leaves a folder
  // without one.
  fs::path const ini_path = dest / "custom.ini";
  std::string error;
  if (!write_whole(ini_path.string(), ini.data(), ini.size(), error)) {
    fs::remove_all(dest, ec);
    return "Could not write " + ini_path.string() + ": " + error + ".";
  }
  nds_note("ryx customs: imported %s: %zu files, over %s", path.c_str(), changed.size(), stage.c_str());
  return "Imported \"" + shown + "\" over " + stage + " (" + std::to_string(changed.size()) +
         " files). Its title and artist are in " + ini_path.string() + ".";
}

}  // namespace

bool RomFiles::load(std::string const& path) {
  image.clear();
  names.clear();
  fat.clear();
  CartView view;
  if (!view.open(path) || !view.has_header()) return false;
  CartHeader const h = view.header();
  // The sum is taken in 64 bits, so a large offset and size cannot wrap round and pass. The ranges
  // inside the table are not checked here; `import_rom` does that per entry.
  if (static_cast<u64>(h.fat_offset) + h.fat_size > view.size() || h.fnt_offset >= view.size()) return false;
  image = view.read(0, static_cast<size_t>(view.size()));
  if (image.size() != view.size()) return false;
  fat.resize(h.fat_size / 8);
  for (size_t i = 0; i < fat.size(); ++i) {
    u64 const at = h.fat_offset + 8 * static_cast<u64>(i);
    fat[i] = {view.u32_at(at), view.u32_at(at + 4)};
  }
  names.assign(fat.size(), std::string());
  // A number beyond the table is ignored. A refused name leaves its entry empty, which
  // `import_rom` then skips.
  for (auto const& [name, number] : view.files())
    if (number < names.size() && cart_path_ok(name)) names[number] = name;
  return true;
}

std::string base_name(std::string const& path) {
  // Slashes at the end do not count: "/a/b/" gives "b". A path of slashes alone gives "/", and an
  // empty one stays empty.
  size_t const end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  size_t const slash = path.find_last_of('/', end);
  size_t const from = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(from, end + 1 - from);
}

std::string sanitize(std::string text) {
  // The test is per byte, so a letter of two bytes in UTF-8 becomes two underscores.
  for (char& c : text) {
    bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!keep) c = '_';
  }
  return text.empty() ? "custom" : text;
}

std::string rom_title(std::string const& file_name, std::string const& stage) {
  // For stage "ab", "Game (FG_ab_Song).nds" goes to "FG_ab_Song", "ab_Song" and "Song". The order
  // matters, as the stage is looked for only at the start, after "FG_" is gone. A title of just
  // "ab_" is kept, since removing it would leave nothing.
  std::string title = fs::path(file_name).stem().string();
  size_t open = title.rfind('(');
  size_t close = title.rfind(')');
  if (open != std::string::npos && close != std::string::npos && open < close)
    title = title.substr(open + 1, close - open - 1);
  if (title.compare(0, 3, "FG_") == 0) title.erase(0, 3);
  if (title.size() > stage.size() + 1 && title.compare(0, stage.size(), stage) == 0 &&
      title[stage.size()] == '_')
    title.erase(0, stage.size() + 1);
  return title;
}

std::string display_title(std::string const& title) {
  std::string shown;
  for (size_t i = 0; i < title.size(); ++i) {
    char c = title[i] == '_' ? ' ' : title[i];
    // The previous character is read from `title`, not `shown`, so "a_B" gets one blank and not
    // two.
    if (i > 0 && c >= 'A' && c <= 'Z' && title[i - 1] >= 'a' && title[i - 1] <= 'z') shown += ' ';
    shown += c;
  }
  return shown;
}

std::string customs_import(std::string const& path) {
  // The folder is known only once the catalogue has been loaded, and the paths below are built
  // from it.
  if (customs_folder().empty()) reload_catalog();
  std::error_code ec;
  fs::create_directories(fs::path(customs_folder()), ec);
  // A path that does not exist is no folder either, so it goes to `import_rom` and ends as "Could
  // not read".
  std::string const message = fs::is_directory(fs::path(path), ec) ? import_folder(path) : import_rom(path);
  // The reload runs after a failed import too, so the catalogue always matches what is on disk.
  reload_catalog();
  return message;
}

}  // namespace ryx
