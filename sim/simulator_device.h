#pragma once
// The device behind the cable, without any I/O: it takes the bytes the tool
// sends one at a time, finds its frames, and says what it answers.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "simulator.h"

namespace kolva::sim {

class Device {
 public:
  // `unit` is the number its log entries carry.
  explicit Device(const Options& options, int unit = 0);
  int unit() const { return unit_; }

  struct Reaction {
    std::vector<std::uint8_t> reply;  // bytes the device sends, after the echo
    std::optional<LogEntry> entry;    // set when `b` completed a frame
  };
  Reaction receive(std::uint8_t b, double time_s);

  // Drops a frame that stopped part-way, so the next start byte begins afresh.
  void drop_partial_frame() { frame_.clear(); }
  bool frame_in_progress() const { return !frame_.empty(); }

  const Faults& faults() const { return faults_; }
  void set_faults(const Faults& faults);

  std::uint8_t param(std::uint8_t id) const { return params_[id]; }
  void set_param(std::uint8_t id, std::uint8_t value) { params_[id] = value; }

  int frames_received() const { return frames_received_; }
  std::vector<LogEntry>& log() { return log_; }
  const std::vector<LogEntry>& log() const { return log_; }
  const std::vector<std::array<std::uint8_t, 72>>& accepted_blocks() const { return accepted_; }

 private:
  // Answer the complete frame in frame_, putting the reply bytes into `reply`.
  LogEntry command(double time_s, std::vector<std::uint8_t>& reply);
  LogEntry block(double time_s, std::vector<std::uint8_t>& reply);
  bool silent() const;

  int unit_ = 0;
  std::array<std::uint8_t, 256> params_{};
  Faults faults_;
  std::map<int, int> rejections_left_;  // block index -> rejections still to play
  std::optional<VersionPair> version_after_upload_;
  int image_blocks_ = 0;
  int upload_blocks_ = 0;  // blocks accepted since the last other command

  std::vector<std::uint8_t> frame_;  // the frame being received, from its start byte
  std::size_t frame_size_ = 0;       // its full length once the command letter is known
  int frames_received_ = 0;
  std::vector<LogEntry> log_;
  std::vector<std::array<std::uint8_t, 72>> accepted_;
};

}  // namespace kolva::sim
