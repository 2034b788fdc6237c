#pragma once
// Which port the tool talks through, one rule for the window, kolva-cli and
// the station: the port recorded in "KVAT.ini"; when that was a lasting name
// (/dev/serial/...) that the system no longer has, the cable search, which
// finds the adapter under the name it has now; when nothing is recorded, the
// search. And the one sentence for a named port that could not be used.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "comport.h"
#include "ini_file.h"
#include "port_list.h"

namespace kolva {

// The port `ini` records; nothing when none is (no file, no key, an empty
// value or the placeholder kNoPortRecorded).
std::optional<std::string> recorded_port(const IniText& ini);

// Whether a recorded name that fared as `tried` gives way to the cable
// search: a lasting name that is not there (the adapter unplugged, or plugged
// in again as another one) is no reason to stop.
bool search_instead(const PortProbe& tried);

// How a caller tries a named port and searches; the port each finds is left
// open. The window only opens a named port; kolva-cli also asks the cable.
struct PortAttempts {
  // How `name` fared: kOpened or kCableAnswered when it is the port.
  std::function<PortProbe(const std::string& name)> try_port;
  // The port whose cable answered, or kNoCable.
  std::function<std::string()> search;
};

struct PortChoice {
  std::string port = kNoCable;  // the port now open; kNoCable when none
  bool searched = false;        // the search ran
  // How the recorded name fared when it was tried and did not serve.
  std::optional<PortProbe> recorded_failed;
};

// The rule above; `recorded` is nothing when no port is recorded.
PortChoice choose_port(const std::optional<std::string>& recorded, const PortAttempts& attempts);

// Why the named port `failed.port` did not open, and what to try, as one
// sentence; `origin` says where the name came from ("given with --port").
std::string named_port_advice(const PortProbe& failed, const std::string& origin,
                              std::span<const PortInfo> listed,
                              const std::filesystem::path& system_root);

}  // namespace kolva
