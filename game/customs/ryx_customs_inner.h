// What the customs module's own files share: loading the catalogue, the
// best-score table and scores.ini, the played custom, and the cartridge
// reader of the ROM import with the naming steps of an import.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ryx_customs.h"

namespace ryx {

// Sets the customs folder again, appends the customs found there to the
// catalogue and sorts it (by stage_index, then id).
void load_catalog();
// Empties the catalogue and loads it again; the played custom is found
// again by its id (none when it is gone).
void reload_catalog();
// custom.ini at path into c, over what c holds (id and dir untouched).
// False, c unchanged, when the file cannot be read.
bool read_custom_ini(std::string const& path, Custom& c);

// The whole of a regular file; false, errno set, for anything else or when
// it cannot be read.
bool read_whole(std::string const& path, std::vector<u8>& out);

// The customs folder's scores.ini.
std::string scores_path();
// The best-score table: id + '.' + letter to its best, byte-wise ordered.
std::map<std::string, CustomScore>& custom_scores();
// scores.ini's lines into the table; a missing file adds nothing.
void read_scores();
// The table written whole to scores.ini (its keys that could not be read
// back left out); false, logged, when it cannot be written.
bool write_scores();
// The text of scores.ini for the table.
std::string scores_text(std::map<std::string, CustomScore> const& table);
// One line of scores.ini read into key and score; false for a line that
// is skipped.
bool read_score_line(std::string const& line, std::string& key, CustomScore& score);
// A key (or id) that scores.ini gives back as it was: no '=', no control
// byte, no leading '#'.
bool score_key_ok(std::string const& key);

void set_custom_playing(Custom const* c);
// Customs mode's part of customs_init, after the best scores are read.
void customs_mode_start();

// One cartridge image in memory with its file table and file names.
struct RomFiles {
  std::vector<u8> image;
  // the full path of each allocation-table entry ("data/seq/x.seq_"), empty
  // for an entry the name table does not name
  std::vector<std::string> names;
  std::vector<std::pair<u32, u32>> fat;  // [start, end) of each entry

  // Reads the image and builds its tables; false for an unreadable file, an
  // image shorter than a header or tables outside it. Names with a part
  // "." or "..", a '\\' or a NUL are left out.
  bool load(std::string const& path);
};

// The title of a custom ROM's file name for the stage it replaces: the
// stem, the text in its last parentheses, less "FG_" and "<stage>_".
std::string rom_title(std::string const& file_name, std::string const& stage);
// '_' becomes a blank and a blank goes between a lower-case letter and an
// upper-case one ("My_coolSong": "My cool Song").
std::string display_title(std::string const& title);

}  // namespace ryx
