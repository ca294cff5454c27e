// File and folder dialogs through a fake zenity and a fake kdialog first on
// PATH, and the in-app path field when neither is there.
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/dialog_field_imgui.h"
#include "platform/sdl3_dialog.h"
#include "temp_files.h"

namespace {

namespace fs = std::filesystem;

// Each subfolder here is named after the program it imitates, and path_of() puts the chosen ones
// on PATH.
std::string const kFakes = STAGEHAND_SOURCE_DIR "/tests/fakes";

// What one callback received.
struct Answer {
  bool called = false;
  // A failed dialog passes a null list and a cancelled one an empty list. Both leave paths empty,
  // so this flag is what tells them apart.
  bool null_list = false;
  std::vector<std::string> paths;
  int filter = 0;
  std::thread::id thread;
};

// Passed as userdata by address, so it has to stay alive until the callback has run. The mutex is
// needed because the program-backed dialogs answer on another thread.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  Answer answer;
};

void on_answer(void* userdata, char const* const* files, int filter) {
  auto* w = static_cast<Waiter*>(userdata);
  std::lock_guard lock(w->mu);
  w->answer.called = true;
  w->answer.null_list = files == nullptr;
  // The list ends with a null pointer and may itself be null. The strings are copied here, so the
  // Answer does not depend on the list after the callback returns.
  for (; files && *files; ++files) w->answer.paths.push_back(*files);
  w->answer.filter = filter;
  w->answer.thread = std::this_thread::get_id();
  // Notified with the mutex still held: otherwise wait() could see called, return, and let the
  // test destroy the Waiter before this line touched cv.
  w->cv.notify_all();
}

Answer wait(Waiter& w) {
  std::unique_lock lock(w.mu);
  // The predicate covers an answer that came before the wait began. After ten seconds without one,
  // the returned copy has called == false and the test fails instead of hanging.
  w.cv.wait_for(lock, std::chrono::seconds(10), [&] { return w.answer.called; });
  return w.answer;
}

using temp_files::slurp;

class Dialog : public testing::Test {
 protected:
  void SetUp() override {
    log = dir / "args.log";
    setenv("FAKE_DIALOG_LOG", log.c_str(), 1);
    // Copied into a string because a later setenv may invalidate the pointer from getenv.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  // The environment belongs to the whole process, so a changed PATH or a leftover mode would reach
  // the tests that run next.
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("FAKE_DIALOG");
    unsetenv("FAKE_DIALOG_ANSWER");
  }
  // PATH holds only the given fake folders (and an empty one), so a real
  // zenity or kdialog of the machine is never reached.
  void path_of(std::vector<std::string> const& fakes) {
    // Every name is put in front, so {"zenity", "kdialog"} gives kdialog's folder, then zenity's,
    // then the empty one.
    std::string p = dir.string();
    for (auto const& f : fakes) p = kFakes + "/" + f + ":" + p;
    setenv("PATH", p.c_str(), 1);
  }
  // Must stay above dir: members are initialised in the order of declaration, and dir reads
  // folder.path.
  temp_files::Folder folder{"dialog_test"};
  fs::path const dir = folder.path;
  fs::path log;
  std::string old_path;
};

SDL_DialogFileFilter const kSkin[] = {{"osu! skin (.osk, or skin.ini in its folder)", "osk;ini;png"}};

TEST_F(Dialog, ZenityPathCancelAndError) {
  path_of({"zenity"});
  struct Case {
    char const* mode;
    char const* answer;
    bool null_list;
    std::vector<std::string> paths;
  };
  std::vector<Case> const cases = {
      {"", "/home/me/skins/My Skin.osk", false, {"/home/me/skins/My Skin.osk"}},
      {"cancel", "", false, {}},
      {"error", "", true, {}},
  };
  for (auto const& c : cases) {
    setenv("FAKE_DIALOG", c.mode, 1);
    setenv("FAKE_DIALOG_ANSWER", c.answer, 1);
    Waiter w;
    SDL_ShowOpenFileDialog(on_answer, &w, nullptr, kSkin, 1, nullptr, false);
    Answer a = wait(w);
    ASSERT_TRUE(a.called) << c.mode;
    EXPECT_EQ(a.null_list, c.null_list) << c.mode;
    EXPECT_EQ(a.paths, c.paths) << c.mode;
    // No filter index is reported in any of the three cases, not even after a successful pick.
    EXPECT_EQ(a.filter, -1);
    EXPECT_NE(a.thread, std::this_thread::get_id()) << "the dialog must not hold up the calling thread";
  }
  std::string args = slurp(log);
  EXPECT_NE(args.find("--file-selection\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--file-filter=osu! skin (.osk, or skin.ini in its folder) | *.osk *.ini *.png\n"),
            std::string::npos)
      << args;
  EXPECT_EQ(args.find("--directory"), std::string::npos) << args;
}

TEST_F(Dialog, ZenityFolderManyAndStartLocation) {
  // kdialog's folder comes first on PATH here, so the preference for zenity is not a result of the
  // search order.
  path_of({"zenity", "kdialog"});  // zenity wins
  setenv("FAKE_DIALOG_ANSWER", "/a/one\n/a/two", 1);
  Waiter w;
  SDL_ShowOpenFolderDialog(on_answer, &w, nullptr, "/a", true);
  Answer a = wait(w);
  EXPECT_EQ(a.paths, (std::vector<std::string>{"/a/one", "/a/two"}));
  std::string args = slurp(log);
  // The separator's value is itself a newline, which is why an empty line follows --separator=.
  EXPECT_EQ(args, "--file-selection\n--directory\n--multiple\n--separator=\n\n--filename=/a\n");

  // one file asked for: only the first line counts
  Waiter one;
  SDL_ShowOpenFileDialog(on_answer, &one, nullptr, nullptr, 0, nullptr, false);
  EXPECT_EQ(wait(one).paths, (std::vector<std::string>{"/a/one"}));
}

TEST_F(Dialog, KdialogWhenZenityIsMissing) {
  path_of({"kdialog"});
  setenv("FAKE_DIALOG_ANSWER", "/roms/custom.nds", 1);
  SDL_DialogFileFilter const rom[] = {{"Custom ROM", "nds"}, {"Everything", "*"}};
  Waiter w;
  SDL_ShowOpenFileDialog(on_answer, &w, nullptr, rom, 2, "/roms", false);
  EXPECT_EQ(wait(w).paths, (std::vector<std::string>{"/roms/custom.nds"}));
  // Filters are written as patterns, a bar, then the name, one to a line. The extension nds
  // becomes *.nds, while a lone * stays as it is.
  EXPECT_EQ(slurp(log), "--getopenfilename\n/roms\n*.nds|Custom ROM\n*|Everything\n");

  setenv("FAKE_DIALOG", "cancel", 1);
  Waiter c;
  SDL_ShowOpenFolderDialog(on_answer, &c, nullptr, nullptr, false);
  Answer a = wait(c);
  EXPECT_FALSE(a.null_list);
  EXPECT_TRUE(a.paths.empty());
}

TEST_F(Dialog, InAppFieldWhenNoDialogProgramIsThere) {
  path_of({});
  // With a null pointer the call only tells whether a request waits.
  EXPECT_FALSE(dialog_field_pending(nullptr));
  Waiter first, second;
  SDL_ShowOpenFileDialog(on_answer, &first, nullptr, kSkin, 1, "/start/here", false);
  SDL_ShowOpenFolderDialog(on_answer, &second, nullptr, nullptr, false);
  DialogFieldRequest req;
  ASSERT_TRUE(dialog_field_pending(&req));
  EXPECT_FALSE(req.folder);
  EXPECT_EQ(req.initial, "/start/here");
  EXPECT_EQ(req.hint, "osu! skin (.osk, or skin.ini in its folder) (*.osk, *.ini, *.png)");
  // Nothing is answered by asking. The plain read needs no lock, as the in-app field calls back on
  // the thread that answers it.
  EXPECT_FALSE(first.answer.called);

  dialog_field_answer("/picked/skin.osk");
  EXPECT_TRUE(first.answer.called);
  EXPECT_EQ(first.answer.paths, (std::vector<std::string>{"/picked/skin.osk"}));
  EXPECT_EQ(first.answer.thread, std::this_thread::get_id());

  DialogFieldRequest next;
  ASSERT_TRUE(dialog_field_pending(&next));
  EXPECT_TRUE(next.folder);
  // Requests are served in the order they were made, and differing ids show that another one has
  // taken the field.
  EXPECT_NE(next.id, req.id);
  dialog_field_answer("");  // cancel
  EXPECT_TRUE(second.answer.called);
  EXPECT_FALSE(second.answer.null_list);
  EXPECT_TRUE(second.answer.paths.empty());
  EXPECT_FALSE(dialog_field_pending(nullptr));
  dialog_field_answer("/nobody/asked");  // nothing waits: nothing happens
}

// The ImGui field answers with what was typed when Enter is pressed.
TEST_F(Dialog, ImGuiFieldAnswersWithTheTypedPath) {
  path_of({});
  Waiter w;
  SDL_ShowOpenFileDialog(on_answer, &w, nullptr, nullptr, 0, nullptr, false);
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from writing its settings file into the working directory.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800, 600);
  io.DeltaTime = 1.0f / 60;
  // KeyMap holds indices into KeysDown, so Enter is slot 13, the one the loop below presses.
  io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeyMap[ImGuiKey_Escape] = 27;
  unsigned char* px;
  int fw, fh;
  // Builds the font atlas, which NewFrame needs. The pixels themselves are not used, since nothing
  // is drawn to a screen.
  io.Fonts->GetTexDataAsRGBA32(&px, &fw, &fh);
  // Frames 0 to 2 run without input, frame 3 brings the text, and Enter is down in frame 4 only.
  // The loop stops as soon as the callback has run.
  for (int frame = 0; frame < 6 && !w.answer.called; ++frame) {
    if (frame == 3) io.AddInputCharactersUTF8("/skin.osk");
    io.KeysDown[13] = frame == 4;
    ImGui::NewFrame();
    dialog_field_draw();
    ImGui::Render();
  }
  // Done before the assertion, which would leave the test early and keep the context alive.
  ImGui::DestroyContext();
  ASSERT_TRUE(w.answer.called);
  EXPECT_EQ(w.answer.paths, (std::vector<std::string>{"/skin.osk"}));
}

}  // namespace
