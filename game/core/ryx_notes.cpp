// Reading the song-play object, its note list and its notes.
#include "ryx_notes.h"

namespace ryx {

namespace {

u32 word(u32 addr) { return ram_u32(addr); }
i32 sword(u32 addr) { return static_cast<i32>(ram_u32(addr)); }
u8 byte(u32 addr) { return ram_u8(addr); }

}  // namespace

NoteInfo note_at(Game const& g, u32 note) {
  u32 t = note + g.note_timing_offset;
  NoteInfo n;
  n.note = note;
  n.kind = byte(note + 4);
  n.state = byte(note + 5);
  n.number = byte(note + g.combo_end_offset);
  // One word packs two unsigned 16-bit frames: 0x012C00F0 means the note appears at 240 and is hit
  // at 300.
  u32 times = word(t + 20);
  n.appear = static_cast<i32>(times & 0xFFFF);
  n.hit = static_cast<i32>(times >> 16);
  n.x = sword(t + 24);
  n.y = sword(t + 28);
  return n;
}

Slider slider_at(Game const& g, u32 note) {
  u32 t = note + g.note_timing_offset;
  Slider s;
  u32 path = word(t + 64);
  u32 length = word(t + 68);
  // The early return leaves `note` at 0, which `note_end` tests before it uses the span.
  if (!in_main_ram(path) || length < 1 || length > kMaxSliderPoints) return s;
  s.note = note;
  s.path = path;
  s.hit = static_cast<i32>(word(t + 20) >> 16);
  s.length = static_cast<i32>(length);
  u32 passes = word(t + 76);
  // Counts of 0 and 1 both mean a single pass, so the span is never zero.
  s.passes = passes >= 2 ? passes : 1;
  return s;
}

i64 note_end(Game const& g, u32 note) {
  i64 hit = word(note + g.note_timing_offset + 20) >> 16;
  if (byte(note + 4) == kNoteSlider) {
    Slider s = slider_at(g, note);
    // A slider hit at 300 with 40 points and 2 passes is over at 380; one without a usable path
    // counts as over at its hit frame.
    if (s.note) return hit + s.span();
  }
  return hit;
}

i64 spinner_length(Game const& g, u32 note) { return sword(note + g.note_timing_offset + 64); }

u32 spinner_turns(Game const& g, u32 note) {
  u16 v = 0;
  guest_u16(note + g.note_timing_offset + 68, v);
  return v;
}

bool song_valid(Game const& g, u32 s) {
  u32 tag = 0, array = 0, count = 0, first = 0;
  if (!guest_u32(s, tag) || tag != g.song_tag) return false;
  if (!guest_u32(s + g.notes_offset, array) || !in_main_ram(array)) return false;
  if (!guest_u32(s + g.notes_offset + 8, count) || count < 1 || count > kMaxNotes) return false;
  guest_u32(array, first);
  // A bad first pointer needs no check of its own, because `word` reads 0 outside main RAM.
  u32 first_tag = word(first);
  for (u32 c : g.chart_tags)
    if (first_tag == c) return true;
  return false;
}

// Does not validate the object itself; `song` must already have passed `song_valid`.
NoteList note_list(Game const& g, u32 song) {
  NoteList list;
  list.array = word(song + g.notes_offset);
  list.count = word(song + g.notes_offset + 8);
  return list;
}

u32 song_scan(Game const& g) {
  // A tag of 0 would match every cleared word in RAM.
  if (g.song_tag == 0) return 0;
  u32 start = g.heap_start < kMainRamStart ? kMainRamStart : g.heap_start;
  for (u32 a = start; a <= kMainRamEnd - 4; a += 4) {
    u32 w;
    std::memcpy(&w, g_main + (a & 0x3FFFFFu), 4);
    // The plain word comparison comes first so that the costlier validation runs only on the few
    // addresses that hold the tag.
    if (w == g.song_tag && song_valid(g, a)) return a;
  }
  return 0;
}

}  // namespace ryx
