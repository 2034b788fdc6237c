// The host both windows share: the latest snapshot for the window thread, the
// calls that run there in order, and the modal box the model's thread waits
// for. The test's own thread plays the window thread.
#include "window_host.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "close_gate.h"
#include "web_address.h"

namespace kolva {
namespace {

class FakeWindowHost : public WindowHost {
 public:
  using WindowHost::Wake;
  ~FakeWindowHost() override { detach(); }

  std::vector<Wake> wakes() const {
    std::lock_guard lock(mutex_);
    return wakes_;
  }
  void wait_for_wakes(std::size_t n) {
    std::unique_lock lock(mutex_);
    woken_.wait(lock, [&] { return wakes_.size() >= n; });
  }

  // The window thread's own.
  std::vector<std::string> boxes, opened;
  int closes = 0;
  std::function<void()> while_box_shown;

 protected:
  bool wake(Wake what) override {
    {
      std::lock_guard lock(mutex_);
      wakes_.push_back(what);
    }
    woken_.notify_all();
    return true;
  }
  void show_box(const std::string& text, Box) override {
    boxes.push_back(text);
    if (while_box_shown) while_box_shown();
  }
  void open_address(const std::string& url) override { opened.push_back(url); }
  void close() override { ++closes; }
  bool show_question(const std::string& text, Answer default_answer) override {
    boxes.push_back(text);
    defaults.push_back(default_answer);
    return answer_yes;
  }
  std::optional<std::filesystem::path> show_file_dialog(FileDialog, const FileDialogWords& words,
                                                        const std::filesystem::path&) override {
    boxes.push_back(words.title);
    return chosen;
  }

 public:
  bool answer_yes = false;
  std::vector<Answer> defaults;  // what Enter would have answered, question by question
  std::optional<std::filesystem::path> chosen;

 private:
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  std::vector<Wake> wakes_;
};

using Wake = FakeWindowHost::Wake;

FormState state_of(std::uint64_t revision) {
  FormState s;
  s.revision = revision;
  return s;
}

TEST(WindowHostTest, HandsOnOnlyTheLatestStateWithOneWakeAtATime) {
  FakeWindowHost host;
  host.changed(state_of(1));
  EXPECT_TRUE(host.wakes().empty()) << "no window yet";
  host.attach();
  EXPECT_EQ(host.wakes(), std::vector<Wake>{Wake::kState}) << "the state that waited";
  host.changed(state_of(2));
  EXPECT_EQ(host.wakes().size(), 1u) << "one delivery is enough for both";
  EXPECT_EQ(host.take_state()->revision, 2u);
  EXPECT_FALSE(host.take_state());

  host.changed(state_of(3));
  EXPECT_EQ(host.wakes(), (std::vector<Wake>{Wake::kState, Wake::kState}));
  host.detach();
  host.changed(state_of(4));
  EXPECT_FALSE(host.take_state()) << "nothing reaches a window that has gone";
  EXPECT_EQ(host.wakes().size(), 2u);
}

// A box the model shows while it starts, before the window exists, waits
// for the window and holds the model until the user closed it.
TEST(WindowHostTest, ABoxShownBeforeTheWindowExistsIsKept) {
  FakeWindowHost host;
  std::thread model([&] { host.ShowMessage("early"); });
  while (host.calls_waiting() == 0) std::this_thread::yield();
  EXPECT_TRUE(host.wakes().empty());
  host.attach();
  host.wait_for_wakes(1);
  EXPECT_EQ(host.wakes(), std::vector<Wake>{Wake::kCalls});
  host.run_calls();
  model.join();  // returns once the box was shown and closed
  EXPECT_EQ(host.boxes, std::vector<std::string>{"early"});
}

// The question and the file dialogs run on the window thread as a box does,
// the model's thread waiting for the answer; a window that goes answers no
// and chooses nothing.
TEST(WindowHostTest, QuestionsAndFileDialogsAnswerTheModelsThread) {
  FakeWindowHost host;
  host.attach();
  host.answer_yes = true;
  host.chosen = std::filesystem::path("a.json");
  bool yes = false;
  std::optional<std::filesystem::path> file;
  std::thread model([&] {
    yes = host.ask_yes_no("write?");
    file = host.ask_file(FileDialog::kOpen, {"open"}, ".");
  });
  host.wait_for_wakes(1);
  host.run_calls();
  host.wait_for_wakes(2);
  host.run_calls();
  model.join();
  EXPECT_TRUE(yes);
  EXPECT_EQ(file, std::filesystem::path("a.json"));
  EXPECT_EQ(host.boxes, (std::vector<std::string>{"write?", "open"}));
  // Both windows ask through here: in both, Enter answers no.
  EXPECT_EQ(host.defaults, std::vector<FakeWindowHost::Answer>{FakeWindowHost::Answer::kNo});

  std::thread gone([&] {
    yes = host.ask_yes_no("never asked");
    file = host.ask_file(FileDialog::kSave, {"never shown"}, ".");
  });
  host.wait_for_wakes(3);
  host.detach();
  gone.join();
  EXPECT_FALSE(yes);
  EXPECT_FALSE(file);
  EXPECT_EQ(host.boxes.size(), 2u);
}

// Both windows put their client area, below whatever frame and menu bar they
// have, at the designed place.
TEST(WindowHostTest, TheClientAreaStandsAtTheDesignedPlace) {
  EXPECT_EQ(window_origin(0, 0), (ScreenPoint{333, 99}));
  EXPECT_EQ(window_origin(3, 42), (ScreenPoint{330, 57}));
}

TEST(WindowHostTest, AWindowThatGoesLetsAWaitingBoxGoAndShowsNothingMore) {
  FakeWindowHost host;
  host.attach();
  std::thread model([&] { host.ShowMessage("never shown"); });
  host.wait_for_wakes(1);
  host.detach();
  model.join();
  host.show_error("after");
  host.run_calls();
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(host.calls_waiting(), 0u);
}

// A box runs a message loop of its own, which may wake the host again: the
// next call waits until the box is closed instead of running inside it.
TEST(WindowHostTest, CallsRunInOrderAndNeverInsideABox) {
  FakeWindowHost host;
  host.attach();
  host.show_error("first");
  host.show_error("second");
  host.close_window();
  std::vector<std::size_t> shown_inside;
  host.while_box_shown = [&] {
    host.run_calls();
    shown_inside.push_back(host.boxes.size());
  };
  host.run_calls();
  EXPECT_EQ(host.boxes, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(shown_inside, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(host.closes, 1);
}

TEST(WindowHostTest, ABoxAskedForOnTheWindowThreadIsShownAtOnce) {
  FakeWindowHost host;
  host.attach();
  host.ShowMessage("now");  // waiting for itself would never end
  EXPECT_EQ(host.boxes, std::vector<std::string>{"now"});
}

TEST(WindowHostTest, OnlyWebAddressesAreOpened) {
  struct Case {
    const char* url;
    bool web;
  };
  const Case cases[] = {
      {"https://example.org/kolva", true},
      {"http://example.org", true},
      {"file:///etc/passwd", false},
      {"C:\\Windows\\system32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"HTTPS://", false},
      {"https://example.org/a b", false},
      {"https://example.org/\n", false},
      {"", false},
  };
  FakeWindowHost host;
  host.attach();
  std::vector<std::string> web;
  for (const Case& c : cases) {
    EXPECT_EQ(is_web_address(c.url), c.web) << c.url;
    if (c.web) web.push_back(c.url);
    host.open_url(c.url);
  }
  host.run_calls();
  EXPECT_EQ(host.opened, web);
}

TEST(CloseGateTest, RefusesWhileAnUploadRunsOrIsShownThenStopsUploads) {
  CloseGate gate;
  ASSERT_TRUE(gate.begin_upload());
  EXPECT_EQ(gate.request_close(), std::optional<std::string>(kUploadRunningRefusal));
  gate.end_upload();
  EXPECT_EQ(gate.request_close(true), std::optional<std::string>(kUploadRunningRefusal))
      << "the view still shows the upload";
  EXPECT_EQ(gate.request_close(), std::nullopt);
  EXPECT_FALSE(gate.begin_upload()) << "the window is closing";
  EXPECT_FALSE(gate.upload_running());
}

}  // namespace
}  // namespace kolva
