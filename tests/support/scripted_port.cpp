/*
 * Plays a serial port from a PortScript that the test and the port object share, so the test can
 * change the script or read its records while a Comport uses it. Writes feed the queues input and
 * reply, and reads drain input, then in_flight, then reply. ScriptedPorts finds scripts by name
 * and hands out an opener that holds the same state.
 */
#include "scripted_port.h"

#include <stdexcept>

namespace kolva::testing {

void PortScript::clear_records() {
  written.clear();
  write_calls.clear();
  reads.clear();
  purges = 0;
}

struct ScriptedPorts::State {
  std::map<std::string, std::shared_ptr<PortScript>> scripts;
  std::vector<std::string> attempts;
  PortHandle next_handle = 100;
};

namespace {

class ScriptedPort final : public SerialPort {
 public:
  ScriptedPort(std::shared_ptr<PortScript> script, PortHandle handle)
      : script_(std::move(script)), handle_(handle) {
    script_->is_open = true;
    ++script_->opens;
  }
  ~ScriptedPort() override { script_->is_open = false; }

  PortHandle handle() const override { return handle_; }

  void purge() override {
    ++script_->purges;
    // Only input is emptied, so an answer already set in reply survives a purge made before it is
    // read.
    script_->input.clear();
  }

  ByteRead read_byte(std::chrono::milliseconds) override {
    PortScript& s = *script_;
    if (s.gone) {
      s.reads.push_back(kSilence);
      return {ByteStatus::kPortGone};
    }
    ReadStep step = kSilence;
    if (!s.input.empty()) {
      step = s.input.front();
      s.input.pop_front();
    } else if (!s.in_flight.empty()) {
      step = s.in_flight.front();
      s.in_flight.pop_front();
    } else if (!s.reply.empty()) {
      step = s.reply.front();
      s.reply.pop_front();
    }
    s.reads.push_back(step);
    if (!step) return {ByteStatus::kTimeout};
    return {ByteStatus::kDone, *step};
  }

  ByteStatus write(std::span<const std::uint8_t> bytes) override {
    PortScript& s = *script_;
    if (s.gone) return ByteStatus::kPortGone;
    s.write_calls.push_back(bytes.size());
    // Put in before the echo: with 06 in flight and 55 written, the next reads give 06 and then
    // 55.
    s.input.insert(s.input.end(), s.in_flight.begin(), s.in_flight.end());
    s.in_flight.clear();
    for (std::uint8_t b : bytes) {
      if (s.echo) s.input.push_back(s.alter_echo ? s.alter_echo(sent_, b) : b);
      s.written.push_back(b);
      // Counts over the whole life of the port object, so the n given to alter_echo goes on from
      // one write to the next and starts at 0 after a reopen.
      ++sent_;
    }
    // One answer is used per call of write, however many bytes it has: a frame sent in two calls
    // uses up two.
    if (!s.answers.empty()) {
      s.reply.insert(s.reply.end(), s.answers.front().begin(), s.answers.front().end());
      s.answers.pop_front();
    }
    return ByteStatus::kDone;
  }

  std::optional<std::uint32_t> line_baud() const override {
    if (script_->gone) return std::nullopt;
    return script_->baud;
  }

 private:
  std::shared_ptr<PortScript> script_;
  PortHandle handle_;
  std::size_t sent_ = 0;
};

}  // namespace

ScriptedPorts::ScriptedPorts() : state_(std::make_shared<State>()) {}

PortScript& ScriptedPorts::add(const std::string& name) {
  // A name added twice keeps its first script, so references handed out before stay valid.
  auto& script = state_->scripts[name];
  if (!script) script = std::make_shared<PortScript>();
  return *script;
}

PortScript& ScriptedPorts::operator[](const std::string& name) {
  const auto found = state_->scripts.find(name);
  if (found == state_->scripts.end()) throw std::out_of_range("no scripted port " + name);
  return *found->second;
}

PortOpener ScriptedPorts::opener() const {
  return [state = state_](const std::string& name, std::uint32_t baud) -> OpenResult {
    state->attempts.push_back(name);
    const auto found = state->scripts.find(name);
    if (found == state->scripts.end()) return {OpenFailure::kMissing};
    if (!found->second->can_open) return {OpenFailure::kInUse};
    found->second->baud = baud;
    return {std::make_unique<ScriptedPort>(found->second, state->next_handle++)};
  };
}

const std::vector<std::string>& ScriptedPorts::open_attempts() const {
  return state_->attempts;
}

}  // namespace kolva::testing
