// In a browser the files live in the program's memory, and the page keeps
// each in the browser's storage (web/file_store.js): a replaced file outlasts
// the page once the page has stored it. The device thread asks and waits for
// that, so that the upload journal's record is stored before the first block
// goes out; the wait is bounded, as a storage that never answers must not
// hold an upload up.
#include <emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deadline.h"
#include "durable_file_platform.h"

namespace kolva::durable {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kStoreLimit = 5s;

// Counts the keeps asked (ours) and the ones the page has done (the page's,
// raised to the number of the keep it finished, in order).
struct Keeps {
  std::atomic<std::int32_t> asked{0};
  std::atomic<std::int32_t> done{0};
};

Keeps& keeps() {
  static Keeps counts;
  return counts;
}

}  // namespace

void keep(const std::filesystem::path& target) {
  Keeps& k = keeps();
  const std::int32_t number = k.asked.fetch_add(1) + 1;
  const std::string path = target.string();
  // The page takes the copy and frees it.
  char* for_page = static_cast<char*>(std::malloc(path.size() + 1));
  if (for_page == nullptr) return;
  std::memcpy(for_page, path.c_str(), path.size() + 1);
  MAIN_THREAD_ASYNC_EM_ASM(
      {
        if (Module["kolvaStore"])
          Module["kolvaStore"].keep($0, $1, $2);
        else
          _free($0);
      },
      for_page, number, &k.done);
  const Deadline deadline(kStoreLimit);
  for (std::int32_t seen = k.done.load(); seen < number; seen = k.done.load()) {
    const int left_ms = deadline.remaining_ms();
    if (left_ms == 0) return;
    emscripten_futex_wait(&k.done, static_cast<std::uint32_t>(seen), left_ms);
  }
}

}  // namespace kolva::durable
