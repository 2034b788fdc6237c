#pragma once
// Opening the station's audit log for a run: every way it can fail said in
// one sentence, and what opening it mended or upgraded told.
#include <filesystem>
#include <string>

#include "context.h"
#include "station_log.h"

namespace kolva::cli {

// Opens `file` for `station`'s rows; throws CliError (exit 3) when it cannot.
void open_station_log(Context& context, StationLog& log, const std::filesystem::path& file,
                      const std::string& station);

}  // namespace kolva::cli
