// The Customs screens in a headless ImGui frame: which face shows and when
// the UI opens and closes, the list window's and the full-screen screen's
// texts, keys and launches, the previews on a recording audio output, the
// import row with the fake zenity and xdg-open, and user text that looks
// like a format.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "game/leaderboard/ryx_leaderboard.h"
#include "machine/audio.h"
#include "platform/picture.h"
#include "ui_fixture.h"

using namespace customs_test;

namespace {

std::string const kFakes = STAGEHAND_SOURCE_DIR "/tests/fakes";

class Screens : public CustomsUi {
 protected:
  void SetUp() override {
    CustomsUi::SetUp();
    scene(g.scene_main_menu);
  }
  void open(bool list) {
    ryx::g_list_view = list;
    ryx::customs_ui_open();
  }
};

TEST_F(Screens, OpeningClosingAndEscape) {
  EXPECT_FALSE(ryx::customs_ui_escape()) << "Escape is not taken while the screens are closed";
  EXPECT_FALSE(shows("CUSTOMS")) << frame();

  // the port option opens the UI once, at the first main menu
  g_cfg.ports["customs-screen"] = "";
  scene(g.scene_title);
  frame();
  EXPECT_FALSE(ryx::g_open);
  scene(g.scene_main_menu);
  frame();
  EXPECT_TRUE(ryx::g_open);
  EXPECT_TRUE(shows("CUSTOMS")) << text();
  EXPECT_TRUE(shows("No customs yet.")) << text();

  EXPECT_TRUE(ryx::customs_ui_escape());
  EXPECT_FALSE(ryx::g_open);
  frame();
  EXPECT_FALSE(ryx::g_open) << "the option acts once";
  EXPECT_FALSE(shows("No customs yet."));

  // the list window's face and its close button
  open(true);
  frame();
  EXPECT_TRUE(shows("Songs charted over the story's stages. Each plays as its own mode")) << text();
  EXPECT_TRUE(shows("No customs yet. Import one above")) << text();
  EXPECT_TRUE(shows("or put its folder in " + folder)) << text();

  // the full-screen screen's X
  ryx::g_list_view = false;
  frame();
  ASSERT_TRUE(click_text("X"));
  EXPECT_FALSE(ryx::g_open);
}

TEST_F(Screens, UserTextThatLooksLikeAFormat) {
  add("a1", "title=%n%s%s\nartist=%x%x%n\nstage=SS01\nstage_index=0\nreplaces=%s%n\ndifficulties=nh\n");
  open(true);
  frame();
  EXPECT_TRUE(shows("%n%s%s")) << text();
  EXPECT_TRUE(shows("%x%x%n"));
  EXPECT_TRUE(shows("Replaces %s%n (SS01)")) << text();
  ryx::g_list_view = false;
  frame();
  EXPECT_GE(count("%n%s%s"), 3) << "the card, the placeholder and the title: " << text();
  EXPECT_TRUE(shows("%x%x%n"));

  // the loading overlay formats the title into its line
  ryx::set_custom_playing(&ryx::customs()[0]);
  ryx::g_auto = true;
  frame();
  EXPECT_TRUE(shows("Loading  %n%s%s  (Hard)...")) << text();
  ryx::set_autoplay(1);
  frame();
  EXPECT_TRUE(shows("Loading  %n%s%s  (Hard, autoplay)...")) << text();
  ryx::g_auto = false;

  // a launch that cannot start names the custom in its message
  ryx::set_custom_playing(nullptr);
  add("a1", "title=%n%s%s\nstage=SS01\nstage_index=77\n");
  frame();
  frame(ImGuiKey_Enter);
  frame();
  EXPECT_TRUE(shows("Customs could not start: %n%s%s: its stage_index 77")) << text();
}

TEST_F(Screens, ListWindowRows) {
  add("a_all", "title=All four\nartist=Someone\nstage=SS01\nstage_index=0\nreplaces=SS01\n");
  add("b_two", "title=Two only\nstage=SS05\nstage_index=4\nreplaces=The fifth\ndifficulties=nh\n");
  ryx::custom_scores()["a_all.h"] = ryx::CustomScore{123456, 10, 2, 1, 3, true};
  ryx::custom_scores()["b_two.n"] = ryx::CustomScore{777, 1, 0, 0, 0, false};
  open(true);
  frame();
  EXPECT_TRUE(shows("All four")) << text();
  EXPECT_TRUE(shows("Someone"));
  EXPECT_TRUE(shows("123456  cleared"));
  EXPECT_TRUE(shows("777")) << "no \"cleared\" when not cleared";
  EXPECT_EQ(count("cleared"), 1);
  EXPECT_TRUE(shows("Replaces SS01")) << "replaces equals stage";
  EXPECT_TRUE(shows("Replaces The fifth (SS05)"));
  EXPECT_TRUE(shows("Stage SS05")) << "the stage card's placeholder";
  EXPECT_TRUE(shows("Play Hard")) << "two charted: the letter played is named";
  EXPECT_TRUE(shows("Only Normal, Hard charted"));
  EXPECT_EQ(count("Only"), 1) << "four charted: no such line";
  EXPECT_EQ(count("Play"), 2);
  EXPECT_FALSE(shows("Back to campaign"));

  // a different difficulty changes the named letter
  ryx::g_diff = 'e';
  frame();
  EXPECT_TRUE(shows("Play Normal")) << text();

  // in customs mode the played custom's row says "Play again"
  ryx::set_custom_playing(&ryx::customs()[1]);
  frame();
  EXPECT_TRUE(shows("Play again Normal")) << text();
  EXPECT_TRUE(shows("Back to campaign"));
}

TEST_F(Screens, FullScreenScreen) {
  add("a_one",
      "title=First card\nartist=Artist one\nstage=SS01\nstage_index=0\nreplaces=SS01\ndifficulties=ex\n");
  add("b_two", "title=Second card\nstage=SS05\nstage_index=99\nreplaces=Nowhere\ndifficulties=h\n");
  ryx::custom_scores()["a_one.x"] = ryx::CustomScore{4321, 7, 6, 5, 4, true};
  open(false);
  frame();
  EXPECT_TRUE(shows("YOUR SONG")) << text();
  EXPECT_TRUE(shows("REPLACES  " + ryx::song_title(0))) << text();
  EXPECT_EQ(ryx::g_diff, 'x') << "h is not charted: the nearest charted letter";
  EXPECT_TRUE(shows("4321"));
  EXPECT_TRUE(shows("x7")) << text();
  EXPECT_TRUE(shows("x4"));
  EXPECT_TRUE(shows("CLEARED"));
  EXPECT_EQ(count("not charted"), 2);
  EXPECT_TRUE(shows("PLAY"));
  EXPECT_TRUE(shows("Autoplay (no score kept)"));

  // Left and Right go to the nearest charted letters
  press(ImGuiKey_LeftArrow);
  EXPECT_EQ(ryx::g_diff, 'e');
  EXPECT_FALSE(shows("CLEARED")) << "the judgements follow the letter";
  press(ImGuiKey_LeftArrow);
  EXPECT_EQ(ryx::g_diff, 'e');
  press(ImGuiKey_RightArrow);
  EXPECT_EQ(ryx::g_diff, 'x');

  // Down selects the next card: only h charted, a stage index outside the
  // game's stages
  press(ImGuiKey_DownArrow);
  std::string t = frame();
  EXPECT_EQ(ryx::g_diff, 'h');
  EXPECT_EQ(count("not charted"), 3) << t;
  EXPECT_TRUE(shows("REPLACES  ?")) << t;
  press(ImGuiKey_RightArrow);
  press(ImGuiKey_LeftArrow);
  EXPECT_EQ(ryx::g_diff, 'h');
  press(ImGuiKey_DownArrow);
  EXPECT_TRUE(shows("Second card")) << "the last card stays chosen";
  EXPECT_TRUE(shows("REPLACES  ?"));
  press(ImGuiKey_UpArrow);
  press(ImGuiKey_UpArrow);
  EXPECT_TRUE(shows("REPLACES  " + ryx::song_title(0)));

  // a small window leaves the PLAY circle out
  size(640, 330);
  frame();
  EXPECT_TRUE(shows("YOUR SONG"));
  EXPECT_FALSE(shows("PLAY")) << text();
  EXPECT_FALSE(shows("Autoplay (no score kept)"));
}

TEST_F(Screens, CustomsModeSelectionAndAgain) {
  add("a_one", "title=First card\nstage=SS01\nstage_index=0\n");
  add("b_two", "title=Second card\nstage=SS05\nstage_index=4\n");
  ryx::set_custom_playing(&ryx::customs()[1]);
  open(false);
  frame();
  frame();
  EXPECT_TRUE(shows("AGAIN")) << "the played custom is chosen first: " << text();
  EXPECT_TRUE(shows("Back to campaign"));
  press(ImGuiKey_UpArrow);
  EXPECT_TRUE(shows("PLAY")) << "any card can be chosen after that";
  EXPECT_FALSE(shows("AGAIN"));
}

TEST_F(Screens, PlaceholderColourAndNames) {
  ImVec4 c = ryx::placeholder_colour("a1");  // h = 3056: hue 176/360
  float r, gr, b;
  ImGui::ColorConvertHSVtoRGB(176.0f / 360, 0.55f, 0.55f, r, gr, b);
  EXPECT_FLOAT_EQ(c.x, r);
  EXPECT_FLOAT_EQ(c.y, gr);
  EXPECT_FLOAT_EQ(c.z, b);
  EXPECT_EQ(c.w, 1.0f);
  ImVec4 e = ryx::placeholder_colour("");
  ImGui::ColorConvertHSVtoRGB(0, 0.55f, 0.55f, r, gr, b);
  EXPECT_FLOAT_EQ(e.x, r);

  g.difficulty_names[2] = "Hard (3 stars (really))";
  EXPECT_EQ(ryx::short_name('h'), "Hard");
  EXPECT_EQ(ryx::short_name('x'), "Expert");

  ryx::Custom cu;
  cu.dir = "/customs/one";
  cu.extra = {{"art", "pics/a.bmp"}, {"hd", "/elsewhere/hd.wav"}};
  EXPECT_EQ(ryx::asset(cu, "art"), "/customs/one/pics/a.bmp");
  EXPECT_EQ(ryx::asset(cu, "hd"), "/elsewhere/hd.wav") << "an absolute value stands alone";
  EXPECT_EQ(ryx::asset(cu, "stage_card"), "");
}

TEST_F(Screens, Pictures) {
  Picture pic;
  pic.w = 4;
  pic.h = 2;
  pic.rgba.assign(4 * 2 * 4, 200);
  std::vector<u8> bmp = bmp_encode(pic);
  ASSERT_FALSE(bmp.empty());
  game_files::write_file(folder + "/p/art.bmp", bmp);
  game_files::write_text(folder + "/p/broken.bmp", "BM no picture");
  add("p", "title=Pictured\nstage=SS01\nstage_index=0\nart=art.bmp\nstage_card=broken.bmp\n");
  // without a GL context the loaded picture makes no texture either: both
  // fall back to placeholders, and each failure is kept
  ::testing::internal::CaptureStderr();
  open(true);
  frame();
  frame();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(log, "ryx customs: no picture " + folder + "/p/broken.bmp"), 1) << log;
  EXPECT_EQ(count_of(log, "art.bmp"), 0) << log;
  EXPECT_TRUE(shows("Stage SS01")) << text();
  EXPECT_EQ(ryx::texture(folder + "/p/broken.bmp").tex, 0u);
}

// ---- previews ----

class Previews : public Screens {
 protected:
  std::string a, b;
  void SetUp() override {
    Screens::SetUp();
    a = root + "a.wav";
    b = root + "b.wav";
    write_wav(a, 10);
    write_wav(b, 2);
  }
};

TEST_F(Previews, PlayStopSwitchAndFades) {
  ryx::preview_play(a, -1, 0);
  EXPECT_EQ(g_rec.opens, 1);
  EXPECT_EQ(g_rec.pcm.freq, 1000);
  EXPECT_EQ(g_rec.pcm.channels, 1);
  EXPECT_EQ(g_rec.put.size(), 20000u) << "the whole file";
  EXPECT_EQ(g_rec.gain, 0.0f) << "it starts silent";
  EXPECT_EQ(g_rec.resumes, 1);
  EXPECT_EQ(g_rec.mute, 0xFFFF);

  // fades: in over 0.6 s, out over the last 1.5 s, times the game's volume
  struct Case {
    u64 ms;
    float gain;
  };
  for (Case k : {Case{300, 0.5f}, Case{600, 1}, Case{5000, 1}, Case{9250, 0.5f}}) {
    g_ms = 1000 + k.ms;
    EXPECT_TRUE(ryx::preview_playing(a));
    EXPECT_NEAR(g_rec.gain, k.gain * audio_volume(), 1e-5) << k.ms << " ms";
  }
  EXPECT_FALSE(ryx::preview_playing(b)) << "another file is not the one playing";

  // the playing preview's button again: it stops and nothing new plays
  ryx::preview_play(a, -1, 0);
  EXPECT_EQ(g_rec.destroys, 1);
  EXPECT_EQ(g_rec.opens, 1);
  EXPECT_EQ(g_rec.mute, 0);
  EXPECT_EQ(g_rec.inits, g_rec.quits);

  // another one switches
  ryx::preview_play(a, -1, 0);
  ryx::preview_play(b, -1, 0);
  EXPECT_EQ(g_rec.opens, 3);
  EXPECT_EQ(g_rec.destroys, 2);
  EXPECT_EQ(g_rec.put.size(), 4000u);
  EXPECT_TRUE(ryx::preview_playing(b));

  // drained: stopped and the game unmuted
  g_rec.queued = 0;
  EXPECT_FALSE(ryx::preview_playing(b));
  EXPECT_EQ(g_rec.destroys, 3);
  EXPECT_EQ(g_rec.mute, 0);
}

TEST_F(Previews, StartAndLength) {
  struct Case {
    double start, length;
    int first;
    std::size_t bytes;
  };
  Case const cases[] = {
      {2, 3, 2000, 6000},    // inside the file
      {9, 5, 5000, 10000},   // moved back so that all of it fits
      {3, 25, 0, 20000},     // longer than the file: from its start
      {-1, 25, 0, 20000},    // the whole file
      {2.5, 1, 2500, 2000},  // whole frames
  };
  for (Case const& k : cases) {
    ryx::preview_stop();
    ryx::preview_play(a, k.start, k.length);
    EXPECT_EQ(first_sample(), k.first) << k.start << " +" << k.length;
    EXPECT_EQ(g_rec.put.size(), k.bytes) << k.start << " +" << k.length;
  }
}

TEST_F(Previews, NothingPlaysWithoutAFileOrAStream) {
  ryx::preview_play(root + "missing.wav", -1, 0);
  game_files::write_text(root + "bad.wav", "RIFF but no WAV");
  ryx::preview_play(root + "bad.wav", -1, 0);
  ryx::preview_play("", -1, 0);
  EXPECT_EQ(g_rec.opens, 0);
  EXPECT_EQ(g_rec.mute, -1) << "the game was never muted";
  g_rec.open_fails = true;
  ryx::preview_play(a, -1, 0);
  EXPECT_EQ(g_rec.mute, -1);
  EXPECT_EQ(g_rec.inits, g_rec.quits);
  EXPECT_FALSE(ryx::preview_playing(a));
}

TEST_F(Previews, ButtonsAutomaticPreviewAndClosing) {
  write_wav(root + "hd.wav", 100);
  write_wav(folder + "/c/orig.wav", 1);
  add("c", "title=With HD\nstage=SS01\nstage_index=0\nhd=" + root + "hd.wav\npreview_original=orig.wav\n");
  add("d", "title=Own preview\nstage=SS05\nstage_index=4\npreview_custom=" + a + "\npreview_at=3\n");
  add("e", "title=Preview at\nstage=SS05\nstage_index=4\nhd=" + root + "hd.wav\npreview_at=60\n");
  open(false);
  frame();
  EXPECT_TRUE(shows("Preview")) << text();
  EXPECT_TRUE(shows("Original preview"));
  g_ms += 350;
  frame();
  EXPECT_EQ(g_rec.opens, 0) << "not before 351 ms";
  g_ms += 1;
  frame();
  ASSERT_EQ(g_rec.opens, 1);
  EXPECT_EQ(first_sample(), 35000) << "35% into the HD audio";
  EXPECT_EQ(g_rec.put.size(), 50000u) << "25 seconds";
  EXPECT_TRUE(shows("Stop")) << text();
  g_ms += 1000;
  frame();
  EXPECT_EQ(g_rec.opens, 1) << "it plays once per choice";

  // the original preview's button switches to it
  ASSERT_TRUE(click_text("Original preview"));
  EXPECT_EQ(g_rec.opens, 2);
  EXPECT_EQ(g_rec.put.size(), 2000u);

  // the next card: its own preview file, whole, preview_at aside
  press(ImGuiKey_DownArrow);
  g_ms += 351;
  frame();
  EXPECT_EQ(g_rec.opens, 3);
  EXPECT_EQ(g_rec.put.size(), 20000u);
  EXPECT_EQ(first_sample(), 0);

  // preview_at of the HD audio
  press(ImGuiKey_DownArrow);
  g_ms += 351;
  frame();
  EXPECT_EQ(g_rec.opens, 4);
  EXPECT_EQ(first_sample(), 60000 & 0xFFFF);

  // closing stops it, and with the UI closed nothing plays
  EXPECT_TRUE(ryx::customs_ui_escape());
  EXPECT_EQ(g_rec.destroys, 4);
  EXPECT_EQ(g_rec.mute, 0);
  ryx::preview_play(a, -1, 0);
  frame();
  EXPECT_EQ(g_rec.destroys, 5) << "a closed UI stops a preview each frame";

  // in the list window, the HD preview button of a preview file
  open(true);
  frame();
  ASSERT_TRUE(click_text("Preview (HD)")) << text();
  EXPECT_EQ(g_rec.opens, 6);
  frame();
  EXPECT_TRUE(shows("Stop")) << text();
}

TEST_F(Previews, LaunchStopsThePreview) {
  // the stage index is past the game's stages: the launch is refused after
  // the preview has been stopped
  add("f", "title=Launched\nstage=SS01\nstage_index=77\npreview_custom=" + a + "\n");
  open(false);
  frame();
  g_ms += 351;
  frame();
  ASSERT_EQ(g_rec.opens, 1);
  EXPECT_EQ(g_rec.mute, 0xFFFF);
  frame(ImGuiKey_Enter);
  EXPECT_EQ(g_rec.destroys, 1) << "Enter launches and stops the preview";
  EXPECT_EQ(g_rec.mute, 0) << "the game is heard again";
  frame();
  EXPECT_TRUE(shows("Customs could not start: Launched: its stage_index 77")) << text();
}

// ---- import row ----

class ImportRow : public Screens {
 protected:
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::string dialog_log, opened;

  void SetUp() override {
    Screens::SetUp();
    dialog_log = root + "dialog.log";
    opened = root + "opened.txt";
    setenv("FAKE_DIALOG_LOG", dialog_log.c_str(), 1);
    setenv("FAKE_XDG_LOG", opened.c_str(), 1);
    setenv("PATH", (kFakes + "/zenity:" + kFakes + "/xdg-open:" + root).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    for (char const* v : {"FAKE_DIALOG", "FAKE_DIALOG_ANSWER", "FAKE_DIALOG_LOG", "FAKE_XDG_LOG"})
      unsetenv(v);
    Screens::TearDown();
  }
  // Frames until the import message is not empty (at most 10 s).
  std::string message_after_frames() {
    for (int k = 0; k < 1000 && ryx::import_message_for_tests().empty(); ++k) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    frame();
    return ryx::import_message_for_tests();
  }
};

TEST_F(ImportRow, RomDialogCancelAndTheFolder) {
  Cart c = game_cart();
  c.files["data/seq/SS05_hard.seq_"] = bytes_of("another hard chart");
  std::string rom = root + "FG_SS05_MySong.nds";
  game_files::write_file(rom, c.build());
  setenv("FAKE_DIALOG_ANSWER", rom.c_str(), 1);
  open(false);
  frame();
  ASSERT_TRUE(click_text("Import custom ROM..."));
  std::string message = message_after_frames();
  EXPECT_EQ(message.rfind("Imported \"My Song\" over SS05 (1 files).", 0), 0u) << message;
  EXPECT_TRUE(shows("Imported \"My Song\" over SS05")) << text();
  ASSERT_EQ(ryx::customs().size(), 1u);
  EXPECT_TRUE(shows("My Song")) << "the new custom's card";
  Bytes const dialog = game_files::read_file(dialog_log);
  std::string const args(dialog.begin(), dialog.end());
  EXPECT_NE(args.find("--file-selection"), std::string::npos) << args;
  EXPECT_NE(args.find("*.nds"), std::string::npos) << args;

  // a cancelled folder dialog keeps the message
  setenv("FAKE_DIALOG", "cancel", 1);
  ASSERT_TRUE(click_text("Import custom folder..."));
  for (int k = 0; k < 50; ++k) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ryx::import_message_for_tests(), message);
  Bytes log = game_files::read_file(dialog_log);
  EXPECT_NE(std::string(log.begin(), log.end()).find("--directory"), std::string::npos);

  // the customs folder, made when missing, opened as a percent-encoded URL
  std::string odd = root + "my customs 100%/";
  g_cfg.ports["customs-dir"] = odd;
  ryx::reload_catalog();
  frame();
  ASSERT_TRUE(click_text("Open the customs folder"));
  EXPECT_TRUE(std::filesystem::is_directory(odd));
  std::string url;
  for (int k = 0; k < 500 && url.empty(); ++k) {
    Bytes b = game_files::read_file(opened);
    url.assign(b.begin(), b.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(url, "file://" + root + "my%20customs%20100%25/\n");
}

TEST_F(ImportRow, PickedPathsAreTakenOnce) {
  std::string shared = root + "shared";
  game_files::write_text(shared + "/custom.ini", "title=Shared\nstage=SS01\nstage_index=0\n");
  char const* none[] = {nullptr};
  ryx::picked(nullptr, nullptr, -1);
  ryx::picked(nullptr, none, -1);
  open(true);
  frame();
  EXPECT_EQ(ryx::import_message_for_tests(), "") << "a failed or cancelled dialog does nothing";
  char const* list[] = {shared.c_str(), "/second/is/ignored", nullptr};
  ryx::picked(nullptr, list, -1);
  frame();
  EXPECT_EQ(ryx::import_message_for_tests(), "Imported the folder shared.");
  ASSERT_EQ(ryx::customs().size(), 1u);
  frame();
  EXPECT_EQ(ryx::customs().size(), 1u) << "a picked path is imported once";
}

}  // namespace
