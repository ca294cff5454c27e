// Importing a skin into the skins folder, and the import flow with its
// worker, hand-over and status line.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "game/skins/ryx_skin_osu.h"
#include "game/skins/ryx_skins.h"
#include "machine/config.h"
#include "skin_fixture.h"

using namespace skintest;

namespace {

// The smallest archive that imports: one picture under a name the importer knows, so the messages
// report a count of 1.
Bytes one_picture_osk() {
  ZipWriter zip;
  zip.add("spinner-spin.png", png(solid(40, 8, 1, 1, 0)));
  return zip.bytes();
}

std::vector<std::vector<std::string>> g_sent;
void record(std::vector<std::string> const& folders) { g_sent.push_back(folders); }

}  // namespace

TEST(SkinImport, FolderNames) {
  // Only a final .osk or .zip is cut, in either case, so tar.gz stays whole. Dots, spaces and
  // underscores are trimmed from the front, but only dots and spaces from the end: ". _.Name_. . "
  // becomes "Name_". A leading underscore would keep the skin out of skins_list. Reserved
  // characters and the tab turn into dashes, and a name with nothing left becomes "skin".
  std::pair<char const*, char const*> const cases[] = {
      {"/x/My Skin.osk", "My Skin"},
      {"/x/Best.Skin.Final.osk", "Best.Skin.Final"},
      {"/x/Loud.ZIP", "Loud"},
      {"/x/_My:Skin.", "My-Skin"},
      {"/x/____", "skin"},
      {"/x/. _.Name_. . ", "Name_"},
      {"/x/a<b>c\"d|e?f*g\\h\ti\x7fj", "a-b-c-d-e-f-g-h-i\x7fj"},
      {"/x/Ünïcödé", "Ünïcödé"},
      {"/x/tar.gz", "tar.gz"},
      {"/x/...", "skin"},
      {"/x/Trailing/", "Trailing"},
  };
  for (auto [path, name] : cases) EXPECT_EQ(ryx::skin_folder_name(ryx::path_of(path)), name) << path;
}

TEST(SkinImport, ArchiveIntoTheSkinsFolder) {
  SkinsHome home;
  write_bytes(home.tmp / "My Skin.osk", full_skin_osk("My Skin"));
  for (int round = 0; round < 2; ++round) {  // a second import overwrites the same folder
    std::string message;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ryx::import_skin((home.tmp / "My Skin.osk").string(), message), "My Skin");
    std::string const log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message, "Imported My Skin (23 pictures).");
    EXPECT_NE(log.find("ryx skins: " + (home.tmp / "My Skin.osk").string() + " -> " + home.skins_text() +
                       "/My Skin: 23 pictures"),
              std::string::npos)
        << log;
    // The same set of files after both rounds: the second import neither adds nor loses any.
    EXPECT_EQ(names_in(home.skins() / "My Skin"), full_pack_names());
  }
  EXPECT_EQ(names_in(home.skins()), std::vector<std::string>{"My Skin"});
}

TEST(SkinImport, Messages) {
  SkinsHome home;
  write_bytes(home.tmp / "One.osk", one_picture_osk());
  // Starts with the letters of a zip signature but has no archive behind them, so the reading
  // itself has to fail.
  write_bytes(home.tmp / "Broken.osk", text_bytes("PK not really"));
  ZipWriter empty;
  empty.add("readme.txt", text_bytes("no pictures"));
  write_bytes(home.tmp / "Empty.osk", empty.bytes());
  // Each of these three occupies a name in the skins folder before the imports: a file where a
  // folder is needed, a folder whose content must outlive a failed import, and a skin that is
  // already in place.
  write_text(home.skins() / "Plain", "a file where the folder would go");
  write_text(home.skins() / "Kept" / "old.png", "earlier");
  write_text(home.skins() / "Mine" / "skin.ini", "");
  // The folder name comes from the archive's name, so these copies are aimed at Kept and Plain.
  fs::copy_file(home.tmp / "Empty.osk", home.tmp / "Kept.osk");
  fs::copy_file(home.tmp / "One.osk", home.tmp / "Plain.osk");
  struct Case {
    std::string path;
    std::string message;
    std::string name;
  };
  // The last two paths lie inside the skins folder, one as a file of a skin and one as the folder
  // itself, written with a dot part and a trailing slash. Both have to be recognised as the same
  // skin.
  Case const cases[] = {
      {"One.osk", "Imported One (1 pictures).", "One"},
      {"Broken.osk", "That .osk could not be read.", ""},
      {"Empty.osk", "No osu!standard pictures found in that skin (hitcircle, approachcircle, ...).", ""},
      {"Kept.osk", "No osu!standard pictures found in that skin (hitcircle, approachcircle, ...).", ""},
      {"Plain.osk", "Cannot write to " + home.skins_text() + "/Plain", ""},
      {"skins/Mine/skin.ini", "That is already an imported skin.", ""},
      {"skins/./Mine/", "That is already an imported skin.", ""},
  };
  for (Case const& c : cases) {
    // A leftover text shows whether import_skin sets the message in every case, failures included.
    std::string message = "stale";
    EXPECT_EQ(ryx::import_skin((home.tmp / c.path).string(), message), c.name) << c.path;
    EXPECT_EQ(message, c.message) << c.path;
  }
  // no new folder from a failure; the folder that was there keeps its file
  EXPECT_EQ(names_in(home.skins()), (std::vector<std::string>{"Kept", "Mine", "One", "Plain"}));
  EXPECT_EQ(names_in(home.skins() / "Kept"), std::vector<std::string>{"old.png"});
  EXPECT_EQ(names_in(home.skins() / "Mine"), std::vector<std::string>{"skin.ini"});
}

TEST(SkinImport, NowLogsAndChooses) {
  SkinsHome home;
  write_bytes(home.tmp / "One.osk", one_picture_osk());
  ryx::skins_set_pack_sink(record);
  g_sent.clear();
  ryx::skin() = {"before", 0};
  g_cfg.ports = {{"skin-import", (home.tmp / "One.osk").string()}};
  testing::internal::CaptureStderr();
  // This route runs the import before it returns: no frame is drawn and nothing is waited for, yet
  // the log, the choice and the sent folder are checked right after.
  ryx::skins_options();
  std::string const log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ryx skins: Imported One (1 pictures)."), std::string::npos) << log;
  EXPECT_EQ(ryx::skin().name, "One");
  ASSERT_FALSE(g_sent.empty());
  EXPECT_EQ(g_sent.back(), std::vector<std::string>{home.skins_text() + "/One"});

  g_cfg.ports = {{"skin-import", (home.tmp / "absent.osk").string()}};
  testing::internal::CaptureStderr();
  ryx::skins_options();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ryx skins: That .osk could not be read."),
            std::string::npos);
  // The failed import leaves the skin chosen by the earlier one.
  EXPECT_EQ(ryx::skin().name, "One");
  ryx::skin() = {};
  g_cfg.ports.clear();
  ryx::skins_set_pack_sink(nullptr);
}

namespace {

// Dear ImGui frames without a renderer, for the status line.
struct UiFrames {
  UiFrames() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    unsigned char* px;
    int w, h;
    // Fetching the pixels builds the font atlas, which a renderer backend would otherwise see to
    // before the first frame.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  ~UiFrames() { ImGui::DestroyContext(); }
  void frame() {
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    // Has to run between NewFrame and Render, since it submits the status window.
    ryx::skin_import_frame();
    ImGui::Render();
  }
  // Runs frames until the status text is the one given (or 10 s pass).
  bool until(std::string const& text) {
    // 2000 passes with a 5 ms sleep make at least 10 s. The text is compared after every frame, so
    // a message that the next import soon replaces is still caught.
    for (int i = 0; i < 2000; ++i) {
      frame();
      if (ryx::skin_import_status() == text) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  ImGuiWindow* status_window() {
    ImGuiWindow* w = ImGui::FindWindowByName("##skinmsg");
    // ImGui also finds windows from earlier frames by name; Active tells whether this one was
    // submitted in the latest frame.
    return w && w->Active ? w : nullptr;
  }
};

void pick(std::string const& path) {
  // Stands in for the file dialog by calling its callback with a null-terminated list. Callers
  // pass temporary strings, so the path is gone soon after the call and the callback must keep its
  // own copy.
  char const* list[] = {path.c_str(), nullptr};
  ryx::skin_import_picked(nullptr, list, -1);
}

}  // namespace

TEST(SkinImportFlow, CancelAndFailedDialogShowNothing) {
  UiFrames ui;
  // An empty list is how the dialog reports a cancel, and a null list an error. Neither may open
  // the status window.
  char const* empty[] = {nullptr};
  ryx::skin_import_picked(nullptr, empty, -1);
  ryx::skin_import_picked(nullptr, nullptr, -1);
  for (int i = 0; i < 3; ++i) ui.frame();
  EXPECT_EQ(ryx::skin_import_status(), "");
  EXPECT_EQ(ui.status_window(), nullptr);
}

TEST(SkinImportFlow, TwoPicksDuringOneImportImportOnlyTheSecond) {
  SkinsHome home;
  UiFrames ui;
  ryx::skins_set_pack_sink(record);
  fs::create_directories(home.skins() / "Before");
  ryx::skin() = {"Before", 0};
  ryx::skins_apply();  // a skin was in use before the import
  g_sent.clear();
  // the first import blocks on opening a pipe until the test writes to it
  fs::path const slow = home.tmp / "Slow.osk";
  // Opening a pipe for reading blocks until someone opens it for writing, which holds the first
  // import in progress for as long as the test needs, without relying on timing.
  ASSERT_EQ(mkfifo(slow.c_str(), 0600), 0);
  write_bytes(home.tmp / "First.osk", one_picture_osk());
  write_bytes(home.tmp / "Second.osk", one_picture_osk());
  pick(slow.string());
  ui.frame();
  EXPECT_EQ(ryx::skin_import_status(), "Importing the skin...");
  // Picked while the first import is still blocked, and then replaced by the next pick: only the
  // latest waiting path is kept, so no folder named First may appear.
  pick((home.tmp / "First.osk").string());
  ui.frame();
  pick((home.tmp / "Second.osk").string());
  for (int i = 0; i < 3; ++i) ui.frame();
  EXPECT_EQ(ryx::skin_import_status(), "Importing the skin...");
  ImGuiWindow* w = ui.status_window();
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, 400, 0.5f);  // ImGui places on whole pixels
  // The bottom edge sits 24 pixels above the end of the 600 pixel high display, at 576.
  EXPECT_FLOAT_EQ(w->Pos.y + w->Size.y, 600 - 24);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoInputs);

  // This open in turn waits for the reader, so it returns only once the import has the pipe open.
  // Closing it without writing gives the reader an empty file.
  std::FILE* writer = std::fopen(slow.c_str(), "wb");  // lets the first import go on: a pipe is no archive
  ASSERT_NE(writer, nullptr);
  std::fclose(writer);
  // The first result has to be seen before the second import's, which shows that the waiting pick
  // starts only after the running one has ended.
  ASSERT_TRUE(ui.until("That .osk could not be read."));
  EXPECT_EQ(ryx::skin().name, "Before");  // a failure keeps the choice
  ASSERT_TRUE(ui.until("Imported Second (1 pictures)."));
  EXPECT_EQ(names_in(home.skins()), (std::vector<std::string>{"Before", "Second"}));
  EXPECT_EQ(ryx::skin().name, "Second");
  // the empty choice first, so that a re-import reloads the pictures
  ASSERT_GE(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[g_sent.size() - 2], std::vector<std::string>{});
  EXPECT_EQ(g_sent.back(), std::vector<std::string>{home.skins_text() + "/Second"});
  // Twenty frames of 1/60 s are a third of a second, well within the time the message stays up.
  for (int i = 0; i < 20; ++i) ui.frame();
  EXPECT_EQ(ryx::skin_import_status(), "Imported Second (1 pictures).");  // shown for 6 s
  ryx::skin() = {};
  ryx::skins_set_pack_sink(nullptr);
}
