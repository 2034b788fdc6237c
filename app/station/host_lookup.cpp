#include "host_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace kolva {
namespace {

using namespace std::chrono_literals;

// How long one wait lasts before the deadline is asked again (another thread
// may bring it forward).
constexpr std::chrono::milliseconds kWaitSlice = 100ms;

// What the lookup's thread and the waiting caller share; it lives as long
// as the longer of the two.
struct Shared {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::vector<std::string> addresses;
};

}  // namespace

std::vector<std::string> system_host_lookup(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = nullptr;
    if (a->ai_family == AF_INET)
      address = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    else if (a->ai_family == AF_INET6)
      address = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (address && ::inet_ntop(a->ai_family, address, text, sizeof text))
      addresses.emplace_back(text);
  }
  return addresses;
}

LookedUp look_up(const HostLookup& lookup, const std::string& name, const Deadline& deadline) {
  auto shared = std::make_shared<Shared>();
  // Detached: a lookup cannot be cancelled, and one that outlasts the
  // deadline only writes into what it shares.
  std::thread([shared, lookup, name] {
    std::vector<std::string> addresses = lookup(name);
    std::lock_guard lock(shared->mutex);
    shared->addresses = std::move(addresses);
    shared->done = true;
    shared->done_cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->done) return {shared->addresses, true};
    const TimePoint until = deadline();
    const TimePoint now = std::chrono::steady_clock::now();
    if (now >= until) return {{}, false};
    shared->done_cv.wait_until(lock, std::min<TimePoint>(until, now + kWaitSlice));
  }
}

}  // namespace kolva
