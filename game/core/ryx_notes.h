// The running game's song-play object and its notes in guest main RAM, as
// Button mode, the fast-forward and the judge statistics read them. Every
// pointer is checked to lie in main RAM before it is followed; what cannot
// be read reads 0.
#pragma once

#include <cstring>

#include "cpu/arm.h"
#include "cpu/mem.h"
#include "games.h"

namespace ryx {

// Main-RAM words for the per-frame walks over up to 2,048 notes: 0 where
// the bytes do not lie wholly in main RAM.
inline u32 ram_u32(u32 addr) {
  if (addr - kMainRamStart > kMainRamEnd - kMainRamStart - 4) return 0;
  u32 v;
  std::memcpy(&v, g_main + (addr & 0x3FFFFFu), 4);
  return v;
}
inline bool ram_has(u32 addr) { return addr - kMainRamStart < kMainRamEnd - kMainRamStart; }
inline u8 ram_u8(u32 addr) { return ram_has(addr) ? g_main[addr & 0x3FFFFFu] : 0; }

enum NoteKind : u8 { kNoteTap = 0, kNoteSlider = 1, kNoteSpinner = 2 };

constexpr u32 kMaxNotes = 2048;
constexpr u32 kMaxSliderPoints = 4096;

struct NoteInfo {
  u32 note = 0;
  u8 kind = 0;
  u8 state = 0;   // 0 not live, 1-3 live, 4 the current note
  u8 number = 0;  // place in its combo group, 1 = first
  i32 appear = 0;
  i32 hit = 0;  // a spinner's end
  i32 x = 0, y = 0;
};
NoteInfo note_at(Game const& g, u32 note);

// A slider's path: note 0 when the note has none that can be followed.
struct Slider {
  u32 note = 0;
  u32 path = 0;
  i32 hit = 0;
  i32 length = 0;  // points of one pass, 1..4096
  u32 passes = 1;  // at least 1
  i64 span() const { return static_cast<i64>(length) * passes; }
};
Slider slider_at(Game const& g, u32 note);
// The frame a note is over: its hit frame, or a slider's last pass's end.
i64 note_end(Game const& g, u32 note);
// A spinner's length in frames and the turns it asks for.
i64 spinner_length(Game const& g, u32 note);
u32 spinner_turns(Game const& g, u32 note);

// s is a song-play object: the tag, a note array in main RAM with 1..2048
// entries, the first note carrying one of the chart tags.
bool song_valid(Game const& g, u32 s);
// The note list of a valid song object.
struct NoteList {
  u32 array = 0;
  u32 count = 0;
  // The i-th entry's note, false when the entry or the note lies outside
  // main RAM (which ends a walk of the list).
  bool at(u32 i, u32& note) const {
    if (i >= count) return false;
    note = ram_u32(array + 4 * i);
    return ram_has(note);
  }
};
NoteList note_list(Game const& g, u32 song);

// The first address from heap_start up whose word is song_tag and which is
// a valid song object; 0 when there is none.
u32 song_scan(Game const& g);

}  // namespace ryx
