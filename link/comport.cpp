#include "comport.h"

#include "port_list.h"

namespace kolva {
namespace {

Outcome outcome_of(ByteStatus status) {
  switch (status) {
    case ByteStatus::kDone:
      return Outcome::kDone;
    case ByteStatus::kTimeout:
      return Outcome::kNoAnswer;
    case ByteStatus::kPortGone:
      break;
  }
  return Outcome::kPortGone;
}

// Enough for a whole block frame's echo and its reply, twice over: a line
// that keeps sending beyond that is not a late reply but noise.
constexpr std::size_t kMaxLateBytes = 2 * (kBlockFrameSize + std::tuple_size_v<Reply>);

}  // namespace

Comport::Comport(PortOpener opener) : opener_(std::move(opener)) {}

PortHandle Comport::port_handle() const {
  return port_ ? port_->handle() : kNoPort;
}

std::optional<OpenFailure> Comport::com_open_checked(const std::string& name, std::uint32_t baud) {
  PortProbe probe{.port = name, .outcome = ProbeOutcome::kOpenFailed};
  OpenResult opened = opener_ ? opener_(name, baud) : OpenResult(OpenFailure::kOther);
  if (!opened.port) {
    probe.failure = opened.failure;
    probe.system_error = opened.system_error;
    last_open_ = probe;
    return opened.failure;
  }
  probe.outcome = ProbeOutcome::kOpened;
  last_open_ = probe;
  port_ = std::move(opened.port);
  current_ = name;
  unsettled_ = false;
  return std::nullopt;
}

PortHandle Comport::com_open(const std::string& name, std::uint32_t baud) {
  if (com_open_checked(name, baud)) return kNoPort;
  return port_->handle();
}

void Comport::com_purge() {
  if (port_) port_->purge();
}

void Comport::com_close() {
  port_.reset();
  current_.clear();
  unsettled_ = false;
}

ByteRead Comport::read_traced() {
  if (!port_) return {ByteStatus::kPortGone};
  const ByteRead r = port_->read_byte(kByteTimeout);
  if (r.status == ByteStatus::kDone && trace_) trace_(TraceDirection::kReceived, r.byte);
  return r;
}

ByteStatus Comport::write_traced(std::span<const std::uint8_t> bytes) {
  if (!port_) return ByteStatus::kPortGone;
  if (trace_)
    for (std::uint8_t b : bytes) trace_(TraceDirection::kSent, b);
  return port_->write(bytes);
}

std::uint8_t Comport::com_read_byte() {
  const ByteRead r = read_traced();
  return r.status == ByteStatus::kDone ? r.byte : 0;
}

void Comport::com_write_byte(std::uint8_t b) {
  write_traced(std::span(&b, 1));
}

bool Comport::com_is_open() const {
  if (!port_) return false;
  const auto baud = port_->line_baud();
  return baud && *baud == kLineBaud;
}

bool Comport::com_probe_cable() {
  if (!port_) return false;
  com_purge();
  for (std::uint8_t b : kCableProbe) com_write_byte(b);
  return com_read_byte() == kCableProbe[0] && com_read_byte() == kCableProbe[1];
}

// Every candidate's fate is kept in last_search(), so that a search that
// found nothing can be explained port by port.
std::string Comport::com_find_cable(std::span<const std::string> candidates) {
  std::vector<PortProbe> probes;
  for (const std::string& name : candidates) probes.push_back({.port = name});
  std::string found = kNoCable;
  for (PortProbe& probe : probes) {
    if (stop_ && stop_()) break;
    const bool opened = com_open(probe.port, kLineBaud) != kNoPort;
    probe = *last_open_;
    if (!opened) continue;
    if (com_probe_cable()) {
      probe.outcome = ProbeOutcome::kCableAnswered;
      found = probe.port;
      break;
    }
    probe.outcome = ProbeOutcome::kNoCable;
    com_close();
  }
  last_search_ = std::move(probes);
  last_open_.reset();
  return found;
}

std::string Comport::com_find_cable() {
  const std::vector<std::string> candidates = cable_candidates();
  return com_find_cable(candidates);
}

// The frame goes out in one write, so the device sees it without gaps. A
// port that has gone ends the exchange at once; bytes that did not go out in
// time are counted like any other, as the device's reply decides.
Outcome Comport::send_frame(std::span<const std::uint8_t> frame) {
  if (!port_) return Outcome::kPortGone;
  if (stop_ && stop_()) return Outcome::kCancelled;
  if (unsettled_) wait_for_quiet();
  com_purge();
  if (write_traced(frame) == ByteStatus::kPortGone) return Outcome::kPortGone;
  for (std::size_t i = 0; i < frame.size(); ++i)
    if (read_traced().status == ByteStatus::kPortGone) return Outcome::kPortGone;
  return Outcome::kDone;
}

// A reply that comes later than its time limit arrives while the next frame
// goes out; purging at once would not reach it, and it would be read as that
// frame's echo, putting every following exchange out of step. So the line is
// let go quiet first: this costs one byte's time limit, and only after a failure.
void Comport::wait_for_quiet() {
  unsettled_ = false;
  for (std::size_t n = 0; n < kMaxLateBytes; ++n)
    if (read_traced().status != ByteStatus::kDone) return;
}

Outcome Comport::settle(Outcome outcome) {
  unsettled_ = outcome == Outcome::kNoAnswer || outcome == Outcome::kGarbled;
  return outcome;
}

ParamReply Comport::settle(ParamReply reply) {
  settle(reply.outcome);
  return reply;
}

Outcome Comport::expect(std::uint8_t expected) {
  const ByteRead r = read_traced();
  if (r.status != ByteStatus::kDone) return outcome_of(r.status);
  return r.byte == expected ? Outcome::kDone : Outcome::kGarbled;
}

Outcome Comport::read_ack() {
  for (std::uint8_t b : kAckReply)
    if (const Outcome o = expect(b); o != Outcome::kDone) return o;
  return Outcome::kDone;
}

// A reply byte that never came is a failure, not a 0: a reply cut off after
// the value 0xB3 would otherwise pass, its missing check read as 0x4D + 0xB3.
ParamReply Comport::read_param_exchange(std::uint8_t id) {
  if (const Outcome o = send_frame(read_frame(id)); o != Outcome::kDone) return {o};
  if (const Outcome o = expect(kFrameTag); o != Outcome::kDone) return {o};
  const ByteRead value = read_traced();
  if (value.status != ByteStatus::kDone) return {outcome_of(value.status)};
  if (const Outcome o = expect(value_reply(value.byte).back()); o != Outcome::kDone) return {o};
  return {Outcome::kDone, value.byte};
}

ParamReply Comport::com_read_param_checked(std::uint8_t id) {
  return settle(read_param_exchange(id));
}

std::uint8_t Comport::com_read_param(std::uint8_t id) {
  return com_read_param_checked(id).value_or_none().value_or(0);
}

Outcome Comport::write_param_exchange(std::uint8_t id, std::uint8_t value) {
  if (const Outcome o = send_frame(write_frame(id, value)); o != Outcome::kDone) return o;
  return read_ack();
}

Outcome Comport::com_write_param_checked(std::uint8_t id, std::uint8_t value) {
  return settle(write_param_exchange(id, value));
}

bool Comport::com_write_param(std::uint8_t id, std::uint8_t value) {
  return com_write_param_checked(id, value) == Outcome::kDone;
}

Outcome Comport::check_exchange() {
  if (const Outcome o = send_frame(check_frame()); o != Outcome::kDone) return o;
  return read_ack();
}

Outcome Comport::com_check_device_checked() {
  return settle(check_exchange());
}

bool Comport::com_check_device() {
  return com_check_device_checked() == Outcome::kDone;
}

Outcome Comport::block_exchange(std::span<const std::uint8_t, kBlockSize> block) {
  if (const Outcome o = send_frame(block_frame(block)); o != Outcome::kDone) return o;
  if (const Outcome o = expect(kFrameTag); o != Outcome::kDone) return o;
  const ByteRead reply = read_traced();
  if (reply.status != ByteStatus::kDone) return outcome_of(reply.status);
  if (reply.byte == kAckByte) return expect(kAckCheck);
  if (reply.byte != kRejectByte) return Outcome::kGarbled;
  // The rejection's last byte is read and not examined.
  if (read_traced().status == ByteStatus::kPortGone) return Outcome::kPortGone;
  return Outcome::kRefused;
}

Outcome Comport::com_send_block_checked(std::span<const std::uint8_t, kBlockSize> block) {
  return settle(block_exchange(block));
}

bool Comport::com_send_block(std::span<const std::uint8_t, kBlockSize> block) {
  return com_send_block_checked(block) == Outcome::kDone;
}

}  // namespace kolva
