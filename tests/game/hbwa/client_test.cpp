// The Hubwright client against the in-process hub: hello, framing, the
// link's failures, the messages both ways and the rule runtime.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/hbwa/hbw_achievements.h"
#include "hub_twin.h"

namespace {

using Lines = std::vector<std::string>;

// Guest memory of 4 KiB holding its own addresses' low bytes; beyond it the
// reader gives the same pattern.
struct Memory {
  // Tests write here to drive the rules: a rule on 0xH0010 reads bytes[0x10] through the reader.
  std::vector<uint8_t> bytes;
  uint32_t last_address = 0;
  uint32_t last_count = 0;
  uint32_t claim = 0;  // when not 0, the count the reader reports

  Memory() {
    // The cast keeps the low byte, so address 0x10 reads 0x10 and address 0x123 reads 0x23. The
    // expected hex texts below rest on this.
    for (uint32_t k = 0; k < 0x1000; ++k) bytes.push_back(static_cast<uint8_t>(k));
  }
};

// Records what was asked, writes the address pattern over the whole request, then lays the stored
// bytes over the part inside the 4 KiB. Every byte asked for is therefore written, also where a
// request runs past the store.
uint32_t read_memory(uint32_t address, uint8_t* out, uint32_t count, void* data) {
  Memory* m = static_cast<Memory*>(data);
  m->last_address = address;
  m->last_count = count;
  // The sum wraps at 32 bits: address 0xFFFFFFFF with count 2 gives ff, then 00 for address 0. The
  // peek table expects exactly that.
  for (uint32_t k = 0; k < count; ++k) out[k] = static_cast<uint8_t>(address + k);
  if (address < m->bytes.size())
    for (uint32_t k = 0; k < count && address + k < m->bytes.size(); ++k) out[k] = m->bytes[address + k];
  // A claim changes just the reported count. No more than count bytes are ever written to out.
  return m->claim ? m->claim : count;
}

// Ids in the order the unlock callback gave them, so a test sees a missing, doubled or misplaced
// call.
struct Unlocks {
  std::vector<uint32_t> ids;
};

void note_unlock(uint32_t id, void* data) { static_cast<Unlocks*>(data)->ids.push_back(id); }

// The hub and the memory are members, so they exist before SetUp and outlive TearDown. The client
// itself is process-wide state behind free functions, which is why each test has to put it back to
// a known start.
class Link : public testing::Test {
 protected:
  hub_twin::Hub hub;
  Memory memory;

  void SetUp() override {
    // State left by the previous test goes first. The unlock callback matters most: it was given a
    // pointer to a local Unlocks that no longer exists once that test has returned.
    hbw_ach_shutdown();
    hbw_ach_on_unlock(nullptr, nullptr);
    hbw_ach_set_info("", "");
  }
  // Runs before the members are destroyed, so the client lets go of the reader and its pointer to
  // memory while memory still exists.
  void TearDown() override { hbw_ach_shutdown(); }

  // Connects (with the memory reader unless told otherwise); the lines after
  // the hello.
  Lines connect(bool reader = true) {
    // The memory pointer is passed even without a reader; what turns peeks and rules on is the
    // function.
    EXPECT_EQ(hbw_ach_init("", reader ? read_memory : nullptr, &memory), 1);
    // The test has a single thread: init has to return before the hub accepts, so it can't wait
    // for anything the hub would say.
    EXPECT_TRUE(hub.accept_link());
    Lines got = hub.lines();
    EXPECT_FALSE(got.empty());
    // EXPECT doesn't end the function, and got[0] below needs at least one line.
    if (got.empty()) return got;
    // The first 13 characters are compared because the rest of the hello depends on the reader;
    // the hello test checks the whole line.
    EXPECT_EQ(got[0].compare(0, 13, R"({"t":"hello",)"), 0);
    return Lines(got.begin() + 1, got.end());
  }

  // Sends text as the hub and runs the client's frames by hand, since the client has no other
  // chance to read in a single-threaded test. Text must bring its own newline. In the result the
  // frame numbers are replaced by F, so expected lines don't depend on how many frames have run.
  Lines exchange(std::string const& text, int frames = 2) {
    hub.send(text);
    for (int k = 0; k < frames; ++k) {
      hub.drain(5);
      hbw_ach_frame();
    }
    return hub.frameless_lines();
  }
};

// Asks for one byte at address 16. The seq comes back in the answer and tells which of several
// requests was answered.
std::string peek_line(int seq) {
  return "{\"t\":\"peek\",\"address\":16,\"size\":1,\"seq\":" + std::to_string(seq) + "}\n";
}

// The answer to peek_line(seq). The hex is 10 because the byte at address 16 is 0x10, so it holds
// as long as a test leaves that byte alone.
std::string mem_line(int seq) { return "{\"t\":\"mem\",\"seq\":" + std::to_string(seq) + ",\"hex\":\"10\"}"; }

// An empty and a null game or version both leave their field out, while console is sent even when
// empty. The console name is cut to 15 characters: "a console name too long" becomes "a console
// name " with its trailing space.
TEST_F(Link, HelloNamesConsoleAlwaysAndGameAndVersionWhenGiven) {
  struct Case {
    char const* game;
    char const* version;
    char const* console;
    bool reader;
    char const* hello;
  };
  Case const cases[] = {
      {"velvetrush", "1.3.5", "", false,
       R"({"t":"hello","sdk":1,"console":"","memory":false,"game":"velvetrush","version":"1.3.5"})"},
      {"", "", "", false, R"({"t":"hello","sdk":1,"console":"","memory":false})"},
      {nullptr, "2", "NDS", true, R"({"t":"hello","sdk":1,"console":"NDS","memory":true,"version":"2"})"},
      {"g", nullptr, "a console name too long", false,
       R"({"t":"hello","sdk":1,"console":"a console name ","memory":false,"game":"g"})"},
  };
  for (Case const& c : cases) {
    // Without this the next init would only answer the state of the link still up and send no new
    // hello.
    hbw_ach_shutdown();
    hub_twin::Hub h;
    // Has to come before init: the hello goes out during init, with no frame run in between.
    hbw_ach_set_info(c.game, c.version);
    EXPECT_EQ(hbw_ach_init(c.console, c.reader ? read_memory : nullptr, &memory), 1);
    ASSERT_TRUE(h.accept_link());
    EXPECT_EQ(h.lines(), Lines{c.hello}) << c.hello;
  }
}

// While the link is up, init changes nothing: the other console name brings no second hello, and
// the null reader doesn't replace the first one.
TEST_F(Link, SecondInitOnlyAnswersTheLinkState) {
  connect();
  EXPECT_EQ(hbw_ach_init("other", nullptr, nullptr), 1);
  EXPECT_TRUE(hub.lines().empty());
  // the first init's reader stays: a peek is answered
  EXPECT_EQ(exchange(peek_line(1)), Lines{mem_line(1)});
}

TEST_F(Link, SessionNameMayCarryTheWindowsPipePrefix) {
  setenv("HBW_SESSION", ("\\\\.\\pipe\\" + hub.name).c_str(), 1);
  EXPECT_EQ(hbw_ach_init("", nullptr, nullptr), 1);
  EXPECT_TRUE(hub.accept_link());
}

// With no session every call must still be harmless. Rules can be loaded too: the last check gets
// 1, the count of active rules, with no link to report it on.
TEST_F(Link, WithoutSessionTheModuleRunsUnconnected) {
  unsetenv("HBW_SESSION");
  EXPECT_EQ(hbw_ach_init("", nullptr, nullptr), 0);
  EXPECT_FALSE(hub.accept_link(50)) << "no connection is tried";
  hbw_ach_event("x");
  hbw_ach_frame();
  EXPECT_EQ(hbw_ach_connected(), 0);
  EXPECT_EQ(hbw_ach_load_list(R"({"achievements":[{"id":1,"trigger":"0xH0000=1"}]})"), 1u);
}

TEST_F(Link, ListenerThatComesLateIsTriedAgain) {
  std::string name = hub_twin::random_name();
  // Replaces the session name with one nobody listens on yet, so the first attempt must fail.
  setenv("HBW_SESSION", name.c_str(), 1);
  int late = -1;
  // Init is still trying while the listener is missing, so the listener has to be opened from a
  // second thread. It appears after 1.5 seconds, and init can return 1 only if it went on trying
  // that long.
  std::thread binder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    late = hub_twin::listen_on(name);
  });
  EXPECT_EQ(hbw_ach_init("", nullptr, nullptr), 1);
  // The join must come before late is read: it is a plain int written by the other thread.
  binder.join();
  ASSERT_GE(late, 0);
  close(late);
}

// The child gives up root and listens as user 65534, so the parent meets a working listener whose
// owner differs from its own user. Init must answer 0 although the connection itself is possible.
TEST_F(Link, PeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  std::string name = hub_twin::random_name();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    // The child leaves through _exit on each path, so the forked copy never goes on into the test
    // framework or runs its exit handlers.
    if (setuid(65534) != 0) _exit(1);
    int fd = hub_twin::listen_on(name);
    char c = fd >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // Keeps the listener open while the parent tries it. If the parent stops early at an
    // assertion, the child still ends by itself.
    sleep(5);
    _exit(0);
  }
  char c = 0;
  // Waits until the child has said whether it listens. Without this the connect could come too
  // early and be refused for the wrong reason.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  setenv("HBW_SESSION", name.c_str(), 1);
  EXPECT_EQ(hbw_ach_init("", nullptr, nullptr), 0);
  EXPECT_EQ(hbw_ach_connected(), 0);
  kill(child, SIGKILL);
  // Collects the killed child, so it doesn't stay behind as a zombie for the rest of the run.
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
}

// Requests are lines, however the writes cut them. A line too long for the buffer is dropped up to
// its newline, and the link stays up. For example, overlong + one ends in the valid request 1, but
// that is the tail of the dropped line, so 3 is the sole answer.
TEST_F(Link, FramingTable) {
  std::string overlong(262144 + 100, 'x');
  // 262134 is ten below 262144, and the 20 characters of more take the line ten past it. The
  // overflow thus happens on the second read, not within the first.
  std::string nearly(262134, 'x');  // fits the line buffer
  std::string more(20, 'x');        // and with this it does not
  struct Case {
    char const* what;
    std::vector<std::string> writes;  // a frame between writes
    std::vector<int> answered;
  };
  std::string one = peek_line(1), two = peek_line(2), three = peek_line(3);
  // The cuts of the three-way split fall after {"t": and after the address, so no piece is valid
  // JSON by itself.
  Case const cases[] = {
      {"two in one read", {one + two}, {1, 2}},
      {"a three-way split", {one.substr(0, 5), one.substr(5, 20), one.substr(25)}, {1}},
      {"a line and the start of the next", {one + two.substr(0, 9), two.substr(9)}, {1, 2}},
      {"an overlong line, then a valid one", {overlong + "\n" + two}, {2}},
      {"an overlong line's end and a valid line in one read", {nearly, more + "\n" + two}, {2}},
      {"an overlong line ending in valid JSON", {overlong + one, three}, {3}},
      {"an overlong line's valid JSON tail in a read of its own", {nearly, more, one, three}, {3}},
      {"an overlong line split at its end", {overlong, "\n" + two}, {2}},
      {"not JSON, no type, other types",
       {"{oops\n[1,2]\n{\"seq\":1}\n{\"t\":7}\n{\"t\":\"poke\"}\n" + two},
       {2}},
  };
  for (Case const& c : cases) {
    // Each case gets a new link and hub: half a line or a skipped line left over from one case
    // would otherwise swallow the start of the next.
    hbw_ach_shutdown();
    hub_twin::Hub h;
    ASSERT_EQ(hbw_ach_init("", read_memory, &memory), 1);
    ASSERT_TRUE(h.accept_link());
    // Takes the hello off, so that the comparison below sees answers only.
    h.lines();
    // Client frames run while the hub is sending. An overlong write can exceed what the socket
    // holds, and in one thread nobody else would empty it.
    for (std::string const& w : c.writes) h.send_pumping(w, [] { hbw_ach_frame(); });
    Lines want;
    for (int seq : c.answered) want.push_back(mem_line(seq));
    EXPECT_EQ(h.lines(), want) << c.what;
    EXPECT_EQ(hbw_ach_connected(), 1) << c.what;
  }
}

TEST_F(Link, PeerThatClosesEndsTheLinkAtTheNextRead) {
  connect();
  hub.close_link();
  hbw_ach_frame();
  EXPECT_EQ(hbw_ach_connected(), 0);
  // An event after the end must neither fail nor bring the link back.
  hbw_ach_event("after");
  hbw_ach_frame();
  EXPECT_EQ(hbw_ach_connected(), 0);
}

TEST_F(Link, WritingToAClosedPeerClosesTheLinkWithoutASignal) {
  connect();
  hub.close_link();
  // no frame in between: the write finds the peer gone (SIGPIPE would end the test)
  hbw_ach_event("one");
  hbw_ach_event("two");
  // Checked after both events, so the test leaves open which of the two writes found the peer
  // gone.
  EXPECT_EQ(hbw_ach_connected(), 0);
}

// The hub doesn't read during the loop, so the socket fills first and then the client's own queue.
// When that is full the client gives up the link, because waiting would stop the game.
TEST_F(Link, PeerThatStopsReadingClosesTheLinkInsteadOfBlocking) {
  connect();
  std::string name(200, 'e');
  int sent = 0;
  // The bound ends the loop if the link never closes; the check after it then fails instead of the
  // test hanging.
  while (hbw_ach_connected() && sent < 100000) {
    hbw_ach_event(name.c_str());
    ++sent;
  }
  EXPECT_EQ(hbw_ach_connected(), 0);
  // Each message is over 200 bytes, so 500 of them are more than 100,000 bytes taken before the
  // link goes.
  EXPECT_GT(sent, 500) << "what the socket and the queue hold goes out first";
  // the hub gets whole messages up to where the queue was dropped
  hub.drain(200);
  Lines got = hub.frameless_lines(200);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "{\"t\":\"event\",\"name\":\"" + name + "\",\"frame\":F}");
}

// The values come from JSON numbers and must be brought into range before any read. A missing size
// means 16, and negative or large sizes end at 256. Fractions are cut, so 4.9 reads address 4. A
// missing address gives an empty hex and no read. A numeric seq comes back as it was, even 2.5,
// while a text seq is left out.
TEST_F(Link, PeekSizesAddressesAndSeq) {
  connect();
  struct Case {
    char const* request;
    uint32_t address;
    uint32_t count;  // what the reader is asked; 0 with no read
    char const* answer_start;
  };
  Case const cases[] = {
      {R"({"t":"peek","address":32,"seq":5})", 32, 16, R"({"t":"mem","seq":5,"hex":"202122)"},
      {R"({"t":"peek","address":0,"size":1000})", 0, 256, R"({"t":"mem","hex":"000102)"},
      {R"({"t":"peek","address":0,"size":-1})", 0, 256, R"({"t":"mem","hex":"000102)"},
      {R"({"t":"peek","address":0,"size":1e300})", 0, 256, R"({"t":"mem","hex":"000102)"},
      {R"({"t":"peek","address":0,"size":-1e300})", 0, 256, R"({"t":"mem","hex":"000102)"},
      {R"({"t":"peek","address":1e300,"size":2,"seq":"x"})", 0xFFFFFFFFu, 2, R"({"t":"mem","hex":"ff00"})"},
      {R"({"t":"peek","address":-1e300,"size":1})", 0x80000000u, 1, R"({"t":"mem","hex":"00"})"},
      {R"({"t":"peek","address":4.9,"size":2.7})", 4, 2, R"({"t":"mem","hex":"0405"})"},
      {R"({"t":"peek","size":4,"seq":2.5})", 0, 0, R"({"t":"mem","seq":2.5,"hex":""})"},
  };
  for (Case const& c : cases) {
    // Cleared for each case, so that the zeros expected of the case without a read can't be left
    // over from the case before.
    memory.last_address = memory.last_count = 0;
    Lines got = exchange(std::string(c.request) + "\n");
    ASSERT_EQ(got.size(), 1u) << c.request;
    EXPECT_EQ(got[0].compare(0, std::strlen(c.answer_start), c.answer_start), 0) << got[0];
    EXPECT_EQ(memory.last_address, c.address) << c.request;
    EXPECT_EQ(memory.last_count, c.count) << c.request;
  }
  std::string full = exchange(R"({"t":"peek","address":0,"size":300})"
                              "\n")[0];
  // The 300 bytes asked for are cut to 256, which makes 512 hex digits between the quotes.
  EXPECT_EQ(full.size(), std::string(R"({"t":"mem","hex":""})").size() + 512);
  // a reader that claims more than it was asked for gives no more
  memory.claim = 1000;
  EXPECT_EQ(exchange(R"({"t":"peek","address":0,"size":2})"
                     "\n"),
            Lines{R"({"t":"mem","hex":"0001"})"});
}

// The list request behind the peek is a marker: its answer shows that the client got past the
// peek, so the missing mem line isn't just late.
TEST_F(Link, PeekWithoutAReaderGetsNoAnswer) {
  connect(false);
  EXPECT_EQ(exchange(R"({"t":"peek","address":0,"seq":1})"
                     "\n"
                     R"({"t":"list"})"
                     "\n"),
            Lines{R"({"t":"list_ok","rules":0,"boards":0,"presence":false})"});
}

TEST_F(Link, QuietIsKept) {
  connect();
  EXPECT_TRUE(exchange("{\"t\":\"quiet\"}\n").empty());
  // The message has no answer, so the kept flag is the only sign of it.
  EXPECT_EQ(hbw_ach_quiet_toasts(), 1);
}

// Entries fail one by one and the rest of the list still loads. A rule or board that doesn't parse
// gets its own broken line, ahead of the closing list_ok. Of the eight achievements just two stay
// as rules: the unlocked ids are skipped, among them 4 written as 4.0, and id 3 is broken.
TEST_F(Link, ListActivatesRulesAndNamesWhatDidNotParse) {
  connect(false);
  std::string list =
      R"({"t":"list","achievements":[)"
      R"({"id":1,"trigger":"0xH0010=1"},{"id":2,"trigger":"0xH0011=1"},)"
      R"({"id":3,"trigger":"not a rule"},{"id":4,"trigger":"0xH0012=1"},)"
      R"({"id":5,"trigger":""},{"id":"6","trigger":"0xH0013=1"},)"
      R"({"id":14,"trigger":"0xH0015=1"},{"id":4294967297,"trigger":"0xH0014=1"}],)"
      R"("unlocked":[2,"1",4.0,1],)"
      R"("leaderboards":[)"
      R"({"id":10,"mem":"STA:0xH0020=1::CAN:0xH0021=1::SUB:0xH0022=1::VAL:0xH0023"},)"
      R"({"id":11,"mem":"","start":"0xH0020=1","cancel":"0xH0021=1","submit":"0xH0022=1","value":"0xH0023"},)"
      R"({"id":12,"start":"0xH0020=1","cancel":"0xH0021=1","submit":"0xH0022=1"},)"
      R"({"id":13,"mem":"STA:nonsense"}],)"
      R"("rich_presence":"Display:\nPlaying"})"
      "\n";
  EXPECT_EQ(exchange(list), (Lines{R"({"t":"broken","id":3,"why":"rule didn't parse"})",
                                   R"({"t":"broken","board":13,"why":"leaderboard didn't parse"})",
                                   R"({"t":"list_ok","rules":2,"boards":2,"presence":true})"}));
  // a second list replaces the first; an empty "unlocked" skips nothing
  EXPECT_EQ(exchange(R"({"t":"list","achievements":[{"id":2,"trigger":"0xH0011=1"}],"unlocked":[],)"
                     R"("rich_presence":"no display here"})"
                     "\n"),
            (Lines{R"({"t":"broken","why":"rich presence didn't parse"})",
                   R"({"t":"list_ok","rules":1,"boards":0,"presence":false})"}));
  EXPECT_EQ(hbw_ach_load_list("{not json"), 0u);
  EXPECT_EQ(hbw_ach_load_list(R"({"achievements":[{"id":9,"trigger":"0xH0010=1"},{"id":8,"trigger":"?"}]})"),
            1u);
  // The host's own loading reports what is broken but sends no list_ok, and the text that wasn't
  // JSON brought no line at all.
  EXPECT_EQ(hub.lines(), Lines{R"({"t":"broken","id":8,"why":"rule didn't parse"})"});
}

// The steps build on each other, and each changes the bytes of one stage: first the two
// achievements, then the board's start, then its submit. Comparing whole line lists shows that a
// change brings its own message and no other.
TEST_F(Link, RulesRunOverTheReaderAndReportWhatHappens) {
  Unlocks unlocks;
  hbw_ach_on_unlock(note_unlock, &unlocks);
  // The address pattern would put 0x20 at 0x20 and so on. Zeros make a clear start in which no
  // condition holds.
  for (uint32_t a : {0x10u, 0x20u, 0x21u, 0x22u, 0x23u, 0x30u}) memory.bytes[a] = 0;
  connect();
  std::string presence(300, 'p');
  hub.send(R"({"t":"list","achievements":[{"id":7,"trigger":"0xH0010=5"},{"id":8,"trigger":"M:0xH0030=10"}],)"
           R"("leaderboards":[{"id":20,"mem":"STA:0xH0020=1::CAN:0xH0021=1::SUB:0xH0022=1::VAL:0xH0023"}],)"
           R"("rich_presence":"Display:\n)" +
           presence + "\"}\n");
  Lines presences;  // the rich presence goes out whenever its first evaluation falls
  // Runs n frames and returns the lines they brought, with the presence lines moved aside into
  // presences. The frame in which a presence line comes isn't fixed, and it would upset the exact
  // comparisons.
  auto frames = [&](int n) {
    for (int k = 0; k < n; ++k) hbw_ach_frame();
    Lines out;
    for (std::string const& l : hub.frameless_lines())
      (l.compare(0, 15, R"({"t":"presence")") == 0 ? presences : out).push_back(l);
    return out;
  };
  // These frames also run the rules over the zeros, so the changes below are seen as changes.
  EXPECT_EQ(frames(3), Lines{R"({"t":"list_ok","rules":2,"boards":1,"presence":true})"});
  memory.bytes[0x10] = 5;
  memory.bytes[0x30] = 4;
  Lines got = frames(2);
  // Searched for, not compared as a list, so the order of the unlock and the progress line doesn't
  // matter.
  EXPECT_NE(std::find(got.begin(), got.end(), R"({"t":"unlock","id":7,"frame":F})"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), R"({"t":"progress","id":8,"value":4,"target":10})"), got.end());
  EXPECT_EQ(unlocks.ids, std::vector<uint32_t>{7});
  memory.bytes[0x20] = 1;
  // The value is set before the submit condition holds. It shows up in the submit line, not in the
  // start line.
  memory.bytes[0x23] = 42;
  EXPECT_EQ(frames(2), Lines{R"({"t":"lboard_start","id":20,"frame":F})"});
  memory.bytes[0x22] = 1;
  EXPECT_EQ(frames(2), Lines{R"({"t":"lboard","id":20,"value":42,"frame":F})"});
  // the unlocked achievement is gone: nothing more from it
  EXPECT_TRUE(frames(3).empty());
  // rich presence: at most every 300 frames, sent once while its text stays, cut to 255
  EXPECT_TRUE(frames(700).empty());
  EXPECT_EQ(presences, Lines{R"({"t":"presence","text":")" + presence.substr(0, 255) + "\"}"});
}

// No frame is run here: each call sends its own line, and the lines come in the order of the
// calls. An event with a null name sends nothing, while a null reason for casual is sent as empty
// text.
TEST_F(Link, HostMessages) {
  Unlocks unlocks;
  hbw_ach_on_unlock(note_unlock, &unlocks);
  // Defined before the link is up, so the list goes out right after the hello. The null
  // description is sent as empty text.
  hbw_ach_native_define(3, "First", nullptr, 10);
  EXPECT_EQ(
      connect(),
      Lines{
          R"({"t":"native_list","achievements":[{"id":3,"title":"First","description":"","gamerscore":10}]})"});
  // A definition made while connected sends the whole list again, not just the new entry.
  hbw_ach_native_define(4, "Second", "two", 20);
  hbw_ach_native(3);
  hbw_ach_native_earlier(4);
  hbw_ach_event("ryx_clear_ss01");
  hbw_ach_event(nullptr);
  hbw_ach_save_loaded();
  hbw_ach_lboard(9, -5);
  hbw_ach_casual(nullptr);
  std::string long_text(300, 'q');
  hbw_ach_presence(long_text.c_str());
  // The same text again sends nothing, and neither does the null below, so one presence line is
  // expected, cut from 300 to 255 characters.
  hbw_ach_presence(long_text.c_str());
  hbw_ach_presence(nullptr);
  EXPECT_EQ(
      hub.frameless_lines(),
      (Lines{
          R"({"t":"native_list","achievements":[{"id":3,"title":"First","description":"","gamerscore":10},)"
          R"({"id":4,"title":"Second","description":"two","gamerscore":20}]})",
          R"({"t":"native","id":3,"frame":F})", R"({"t":"native","id":4,"earlier":true})",
          R"({"t":"event","name":"ryx_clear_ss01","frame":F})", R"({"t":"save_loaded","frame":F})",
          R"({"t":"lboard","id":9,"value":-5,"frame":F})", R"({"t":"casual","reason":""})",
          R"({"t":"presence","text":")" + long_text.substr(0, 255) + "\"}"}));
  // Only hbw_ach_native calls the unlock callback; the earlier unlock of 4 is told to the hub
  // alone.
  EXPECT_EQ(unlocks.ids, std::vector<uint32_t>{3});
}

TEST_F(Link, NothingIsSentBeforeInit) {
  hbw_ach_event("early");
  hbw_ach_save_loaded();
  hbw_ach_frame();
  EXPECT_EQ(hbw_ach_connected(), 0);
  EXPECT_FALSE(hub.accept_link(50));
  // What was called before init isn't kept for later: after the hello the hub gets no line.
  EXPECT_TRUE(connect().empty());
}

}  // namespace
