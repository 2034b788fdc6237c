/*
 * Turns the bytes arriving on the cable into command and block frames, and works out the reply and
 * log entry for each complete one. Bytes collect in frame_ until the length set by the command
 * letter is reached; then command() or block() answers from the parameters, the accepted blocks
 * and the current faults. Both start from the outcome "silent" and change it only when they reply,
 * so a frame left unanswered is still logged.
 */
#include "simulator_device.h"

#include <algorithm>
#include <span>

#include "crc16.h"
#include "protocol.h"

namespace kolva::sim {
namespace {

// The tool sends the whole image twice.
constexpr int kUploadPasses = 2;

// A device with the bad-check fault adds this to every reply's check byte.
std::vector<std::uint8_t> skewed(Reply reply, bool bad_check) {
  // The reply was passed by value, so the shared constants stay intact; 255 wraps to 0, which
  // still differs.
  if (bad_check) ++reply.back();
  return {reply.begin(), reply.end()};
}

}  // namespace

Device::Device(const Options& options, int unit)
    : unit_(unit),
      version_after_upload_(options.version_after_upload),
      image_blocks_(options.image_blocks) {
  params_[PARAM_DEVICE_CODE] = options.device_code;
  params_[PARAM_FW_MAJOR] = options.version.major;
  params_[PARAM_FW_MINOR] = options.version.minor;
  for (const auto& [id, value] : options.params) params_[id] = value;
  set_faults(options.faults);
}

// The counts in rejections_left_ are used up as blocks arrive, while faults_ keeps what was asked
// for. Setting faults again restarts the counts but not the block indexes, which go on from
// accepted_.
void Device::set_faults(const Faults& faults) {
  faults_ = faults;
  rejections_left_ = faults.reject_block;
}

bool Device::silent() const {
  if (faults_.no_device || faults_.no_echo) return true;
  return faults_.silent_after_blocks &&
         static_cast<int>(accepted_.size()) >= *faults_.silent_after_blocks;
}

// Frames start with "U" "M" and a command letter; anything else between frames
// (the cable probe "Ms", noise) is only echoed by the cable.
Device::Reaction Device::receive(std::uint8_t b, double time_s) {
  Reaction reaction;
  switch (frame_.size()) {
    case 0:
      if (b == kFrameStart) frame_.push_back(b);
      return reaction;
    case 1:
      // A repeated start byte keeps the frame at one byte, so "UUM" still opens a frame.
      if (b == kFrameTag)
        frame_.push_back(b);
      else if (b != kFrameStart)
        frame_.clear();
      return reaction;
    case 2:
      if (b == kCmdRead || b == kCmdWrite || b == kCmdCheck) {
        frame_size_ = kCommandFrameSize;
      } else if (b == kCmdBlock) {
        frame_size_ = kBlockFrameSize;
      } else {
        frame_.clear();
        if (b == kFrameStart) frame_.push_back(b);
        return reaction;
      }
      frame_.push_back(b);
      return reaction;
    default:
      frame_.push_back(b);
      if (frame_.size() < frame_size_) return reaction;
  }

  ++frames_received_;
  // A block that is refused leaves upload_blocks_ alone, so sending it again continues the same
  // upload.
  const bool is_block = frame_[2] == kCmdBlock;
  // Any other command ends an upload: what came before it was all there is.
  if (!is_block) upload_blocks_ = 0;
  LogEntry entry = is_block ? block(time_s, reaction.reply) : command(time_s, reaction.reply);
  entry.unit = unit_;
  frame_.clear();
  log_.push_back(entry);
  reaction.entry = std::move(entry);
  return reaction;
}

LogEntry Device::command(double time_s, std::vector<std::uint8_t>& reply) {
  LogEntry entry;
  entry.time_s = time_s;
  entry.letter = static_cast<char>(frame_[2]);
  entry.command = entry.letter;
  entry.id = frame_[3];
  entry.value = frame_[4];
  entry.check_ok = frame_check(std::span(frame_).subspan(1, 4)) == frame_[5];
  entry.outcome = "silent";
  if (!entry.check_ok) {
    entry.command = '?';  // a device ignores a frame it cannot trust
    return entry;
  }
  if (silent()) return entry;
  if (entry.letter == kCmdRead) {
    if (faults_.silent_params.contains(entry.id)) return entry;
    const std::uint8_t v = params_[entry.id];
    reply = skewed(value_reply(v), faults_.bad_check || faults_.garbled_params.contains(entry.id));
    entry.reply = v;
    entry.outcome = "value";
    return entry;
  }
  // A check command also gets this acknowledgement, with nothing stored.
  if (entry.letter == kCmdWrite && !faults_.read_only_params.contains(entry.id))
    params_[entry.id] = entry.value;
  reply = skewed(kAckReply, faults_.bad_check);
  entry.outcome = "ack";
  return entry;
}

LogEntry Device::block(double time_s, std::vector<std::uint8_t>& reply) {
  LogEntry entry;
  entry.time_s = time_s;
  entry.command = entry.letter = static_cast<char>(kCmdBlock);
  // A refused block keeps its index when sent again, and the second pass counts on: with 97 blocks
  // it starts at 97.
  entry.block = static_cast<int>(accepted_.size());
  const auto data = std::span(frame_).subspan(3, kBlockSize);
  const auto crc =
      static_cast<std::uint16_t>(frame_[kBlockFrameSize - 2] << 8 | frame_[kBlockFrameSize - 1]);
  entry.check_ok = crc16(data) == crc;
  entry.outcome = "silent";
  if (silent()) return entry;

  // A block with no planned rejections gets a zero entry here. With {5: 2}, block 5 is refused
  // twice and stored the third time; a wrong CRC is refused without using up a count.
  int& rejections = rejections_left_[entry.block];
  if (!entry.check_ok || rejections > 0) {
    if (entry.check_ok) --rejections;
    reply = {kRejectReply.begin(), kRejectReply.end()};
    entry.outcome = "reject";
    return entry;
  }
  std::array<std::uint8_t, 72> stored{};
  std::copy(data.begin(), data.end(), stored.begin());
  accepted_.push_back(stored);
  // The device runs the new image once both passes of it have arrived whole.
  if (++upload_blocks_ == kUploadPasses * image_blocks_ && version_after_upload_) {
    params_[PARAM_FW_MAJOR] = version_after_upload_->major;
    params_[PARAM_FW_MINOR] = version_after_upload_->minor;
  }
  reply = skewed(kAckReply, faults_.bad_check);
  entry.outcome = "ack";
  return entry;
}

}  // namespace kolva::sim
