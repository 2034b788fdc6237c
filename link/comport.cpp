#include "comport.h"

#include "port_list.h"

namespace kolva {

Comport::Comport(PortOpener opener) : opener_(std::move(opener)) {}

PortHandle Comport::port_handle() const {
  return port_ ? port_->handle() : kNoPort;
}

PortHandle Comport::com_open(const std::string& name, std::uint32_t baud) {
  auto opened = opener_ ? opener_(name, baud) : nullptr;
  if (!opened) return kNoPort;
  port_ = std::move(opened);
  return port_->handle();
}

void Comport::com_purge() {
  if (port_) port_->purge();
}

void Comport::com_close() {
  port_.reset();
}

std::uint8_t Comport::com_read_byte() {
  return read_reply_byte().value_or(0);
}

std::optional<std::uint8_t> Comport::read_reply_byte() {
  if (!port_) return std::nullopt;
  const auto b = port_->read_byte(kByteTimeout);
  if (b && trace_) trace_(TraceDirection::kReceived, *b);
  return b;
}

void Comport::com_write_byte(std::uint8_t b) {
  if (!port_) return;
  if (trace_) trace_(TraceDirection::kSent, b);
  port_->write_byte(b);
}

bool Comport::com_is_open() const {
  if (!port_) return false;
  const auto baud = port_->line_baud();
  return baud && *baud == kLineBaud;
}

std::string Comport::com_find_cable(std::span<const std::string> candidates) {
  for (const std::string& name : candidates) {
    if (com_open(name, kLineBaud) == kNoPort) continue;
    com_purge();
    send(kCableProbe);
    if (com_read_byte() == kCableProbe[0] && com_read_byte() == kCableProbe[1]) return name;
    com_close();
  }
  return kNoCable;
}

std::string Comport::com_find_cable() {
  const std::vector<std::string> candidates = cable_candidates();
  return com_find_cable(candidates);
}

void Comport::send(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) com_write_byte(b);
}

// The echo is counted, never compared: the cable may alter it.
void Comport::skip_echo(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) com_read_byte();
}

bool Comport::read_ack() {
  if (read_reply_byte() != kFrameTag) return false;
  if (read_reply_byte() != kAckByte) return false;
  return read_reply_byte() == kAckCheck;
}

// A reply byte that never came is a failure, not a 0: a reply cut off after
// the value 0xB3 would otherwise pass, its missing check read as 0x4D + 0xB3.
std::optional<std::uint8_t> Comport::com_read_param_checked(std::uint8_t id) {
  const CommandFrame frame = read_frame(id);
  com_purge();
  send(frame);
  skip_echo(frame.size());
  if (read_reply_byte() != kFrameTag) return std::nullopt;
  const std::optional<std::uint8_t> value = read_reply_byte();
  if (!value) return std::nullopt;
  if (read_reply_byte() != static_cast<std::uint8_t>(kFrameTag + *value)) return std::nullopt;
  return value;
}

std::uint8_t Comport::com_read_param(std::uint8_t id) {
  return com_read_param_checked(id).value_or(0);
}

bool Comport::com_write_param(std::uint8_t id, std::uint8_t value) {
  const CommandFrame frame = write_frame(id, value);
  com_purge();
  send(frame);
  skip_echo(frame.size());
  return read_ack();
}

bool Comport::com_check_device() {
  const CommandFrame frame = check_frame();
  com_purge();
  send(frame);
  skip_echo(frame.size());
  return read_ack();
}

bool Comport::com_send_block(std::span<const std::uint8_t, kBlockSize> block) {
  const BlockFrame frame = block_frame(block);
  com_purge();
  send(frame);
  skip_echo(frame.size());
  if (read_reply_byte() != kFrameTag) return false;
  const std::optional<std::uint8_t> reply = read_reply_byte();
  if (reply == kAckByte) return read_reply_byte() == kAckCheck;
  if (reply == kRejectByte) com_read_byte();  // the rejection's last byte is not examined
  return false;
}

}  // namespace kolva
