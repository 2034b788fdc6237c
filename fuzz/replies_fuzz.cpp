// The device commands against a line that brings back arbitrary bytes and
// silences: each command purges, sends exactly its frame, counts the echo,
// reads the reply no further than its first unexpected byte, and succeeds
// only on the exact reply.
//
// Input: byte 0 picks the command (bits 0-1) and how many stale bytes wait in
// the port before it (bits 2-5); byte 1 is the parameter, byte 2 the value
// (a write) or the seed of the block's bytes; then the stale bytes; then what
// the line brings back after the purge, where FF FF is the byte FF and FF
// followed by any other byte, or FF at the end, is one read that times out.
#include <cstdint>
#include <optional>
#include <vector>

#include "comport.h"
#include "fuzz_check.h"
#include "scripted_port.h"

namespace {

using kolva::Comport;
using kolva::testing::PortScript;
using kolva::testing::ReadStep;
using kolva::testing::ScriptedPorts;

enum Command { kRead, kWrite, kCheck, kBlock };

std::vector<ReadStep> decode_line(const std::uint8_t* data, std::size_t size) {
  std::vector<ReadStep> steps;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 0xFF) {
      steps.push_back(data[i]);
    } else if (i + 1 < size && data[i + 1] == 0xFF) {
      steps.push_back(std::uint8_t{0xFF});
      ++i;
    } else {
      steps.push_back(kolva::testing::kSilence);
      ++i;
    }
  }
  return steps;
}

std::uint16_t modbus_crc(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

// What the device must be sent, and how the reply must be read.
struct Expected {
  std::vector<std::uint8_t> frame;
  std::size_t reads = 0;  // echo and reply together
  bool ok = false;
  std::uint8_t value = 0;  // a read's value, when ok
};

Expected expect(Command command, std::uint8_t id, std::uint8_t value,
                const std::vector<std::uint8_t>& block, const std::vector<ReadStep>& line) {
  auto at = [&](std::size_t i) { return i < line.size() ? line[i] : kolva::testing::kSilence; };
  auto is = [&](std::size_t i, std::uint8_t b) { return at(i) == ReadStep(b); };
  Expected e;
  switch (command) {
    case kRead:
      e.frame = {0x55, 0x4D, 0x52, id, 0x30, static_cast<std::uint8_t>(id + 0xCF)};
      break;
    case kWrite:
      e.frame = {0x55, 0x4D, 0x57, id, value, static_cast<std::uint8_t>(id + value + 0xA4)};
      break;
    case kCheck:
      e.frame = {0x55, 0x4D, 0x53, 0x45, 0x54, 0x39};
      break;
    case kBlock: {
      e.frame = {0x55, 0x4D, 0x46};
      e.frame.insert(e.frame.end(), block.begin(), block.end());
      const std::uint16_t crc = modbus_crc(block);
      e.frame.push_back(static_cast<std::uint8_t>(crc >> 8));
      e.frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
      break;
    }
  }
  const std::size_t r = e.frame.size();  // the first reply read; the echo before it
  e.reads = r + 1;
  if (!is(r, 0x4D)) return e;
  if (command == kRead) {
    e.reads = r + 2;
    if (!at(r + 1)) return e;
    e.reads = r + 3;
    e.value = *at(r + 1);
    e.ok = is(r + 2, static_cast<std::uint8_t>(0x4D + e.value));
    if (!e.ok) e.value = 0;
    return e;
  }
  e.reads = r + 2;
  if (command == kBlock && is(r + 1, 0x21)) {
    e.reads = r + 3;  // the rejection's last byte is read, not examined
    return e;
  }
  if (!is(r + 1, 0x4F)) return e;
  e.reads = r + 3;
  e.ok = is(r + 2, 0x9C);
  return e;
}

struct Run {
  std::optional<std::uint8_t> value;  // read
  bool ok = false;                    // the others
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto command = static_cast<Command>(data[0] & 3);
  const std::size_t stale = std::min<std::size_t>((data[0] >> 2) & 15, size - 3);
  const std::uint8_t id = data[1];
  const std::uint8_t value = data[2];
  std::vector<std::uint8_t> block(72);
  for (std::size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<std::uint8_t>(value + i * 37);
  const std::vector<ReadStep> line = decode_line(data + 3 + stale, size - 3 - stale);
  const Expected expected = expect(command, id, value, block, line);

  // Reads of a parameter are checked both ways: with and without telling a
  // failed exchange from a true 0.
  for (int variant = 0; variant < (command == kRead ? 2 : 1); ++variant) {
    ScriptedPorts ports;
    PortScript& script = ports.add("line");
    script.echo = false;  // the line below holds the echo as well
    Comport com(ports.opener());
    FUZZ_CHECK(com.com_open("line", 19200) != kolva::kNoPort);
    script.clear_records();
    script.input.assign(data + 3, data + 3 + stale);
    script.reply.assign(line.begin(), line.end());

    Run run;
    switch (command) {
      case kRead:
        if (variant == 0)
          run.value = com.com_read_param_checked(id).value_or_none();
        else
          run.value = com.com_read_param(id);
        break;
      case kWrite:
        run.ok = com.com_write_param(id, value);
        break;
      case kCheck:
        run.ok = com.com_check_device();
        break;
      case kBlock: {
        std::array<std::uint8_t, 72> bytes;
        std::copy(block.begin(), block.end(), bytes.begin());
        run.ok = com.com_send_block(bytes);
        break;
      }
    }

    FUZZ_CHECK(script.purges == 1);
    FUZZ_CHECK(script.written == expected.frame);
    FUZZ_CHECK(script.reads.size() == expected.reads);
    for (std::size_t i = 0; i < script.reads.size(); ++i)
      FUZZ_CHECK(script.reads[i] == (i < line.size() ? line[i] : kolva::testing::kSilence));
    if (command != kRead) {
      FUZZ_CHECK(run.ok == expected.ok);
    } else if (variant == 0) {
      FUZZ_CHECK(run.value == (expected.ok ? std::optional(expected.value) : std::nullopt));
    } else {
      FUZZ_CHECK(run.value == expected.value);
    }
  }
  return 0;
}
