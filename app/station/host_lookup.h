#pragma once
// A host's name looked up within a deadline. The system's lookup cannot be
// cut short, and the database's client library does it before it connects,
// unbounded: a silent name server held up the start and the end. Here the
// lookup runs on a thread of its own, and one that outlasts its deadline is
// left to end by itself.
#include <functional>
#include <string>
#include <vector>

#include "unit_database.h"

namespace kolva {

// The addresses of `name` as text ("192.0.2.7", "2001:db8::7"), in the
// order to try them; none when it has none.
using HostLookup = std::function<std::vector<std::string>(const std::string& name)>;

// By the system's resolver (getaddrinfo).
std::vector<std::string> system_host_lookup(const std::string& name);

struct LookedUp {
  std::vector<std::string> addresses;
  bool in_time = true;  // false: the deadline passed first
};
LookedUp look_up(const HostLookup& lookup, const std::string& name, const Deadline& deadline);

}  // namespace kolva
