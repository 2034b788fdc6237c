// Nothing more to do: the replace synced the new file and its folder.
#include "durable_file_platform.h"

namespace kolva::durable {

void keep(const std::filesystem::path&) {}

}  // namespace kolva::durable
