// The ports in a browser: the Web Serial ports the user has granted this
// page, named by the page (web/serial_channel.js) after their USB ids.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "port_doctor.h"
#include "port_list.h"

namespace kolva {
namespace {

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

// The page's list, a line a port: "name<TAB>vendor<TAB>product" (decimal
// ids, 0 where the port tells none).
std::string granted_ports() {
  const std::unique_ptr<char, FreeText> text(reinterpret_cast<char*>(MAIN_THREAD_EM_ASM_INT({
    const text = Module["kolvaSerial"].listText();
    const size = lengthBytesUTF8(text) + 1;
    const memory = _malloc(size);
    stringToUTF8(text, memory, size);
    return memory;
  })));
  return text ? std::string(text.get()) : std::string();
}

}  // namespace

std::vector<PortInfo> list_serial_ports() {
  std::vector<PortInfo> ports;
  std::istringstream lines(granted_ports());
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    PortInfo port;
    unsigned vendor = 0;
    unsigned product = 0;
    if (!std::getline(fields, port.name, '\t') || !(fields >> vendor >> product)) continue;
    const auto chip =
        usb_serial_chip(static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product));
    port.description = chip ? *chip + " USB serial adapter" : "serial port";
    ports.push_back(std::move(port));
  }
  return ports;
}

// Every granted port, in the order the user granted them.
std::vector<std::string> cable_candidates() {
  std::vector<std::string> names;
  for (const PortInfo& port : list_serial_ports()) names.push_back(port.name);
  return names;
}

// The page's names stay with the adapter already: they are made of its USB ids.
std::string stable_port_name(const std::string&, const std::filesystem::path&) {
  return {};
}

}  // namespace kolva
