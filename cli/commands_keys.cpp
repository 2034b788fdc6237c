// `keys add`, `keys list` and `keys remove`: the public keys the user trusts
// to sign firmware packages, kept in their configuration's keys folder.
#include <algorithm>
#include <iomanip>

#include "commands.h"
#include "minisign_format.h"
#include "platform_error.h"
#include "system_error.h"
#include "text_escape.h"
#include "trusted_keys.h"
#include "trusted_keys_folder.h"
#include "utf8_path.h"

namespace kolva::cli {
namespace {

// Adds, lists and removes the minisign public keys that firmware packages are checked against.
// Each command works on the keys folder, one file per key when stored here, and the key ring joins
// those files with the keys carried by the build. Adding reads and shows the key before asking,
// and writes only after consent. Removing goes through the files themselves, as a key may lie
// there under any name. Adding and removing need a folder and stop when none is set, while listing
// takes the configured path as it is.
const std::filesystem::path& keys_folder(const Context& context) {
  if (context.env.keys_dir.empty())
    throw CliError(ExitCode::kBadInput,
                   "There is no folder for trusted keys, as neither HOME nor XDG_CONFIG_HOME "
                   "(APPDATA on Windows) is set: set one and run the command again.");
  return context.env.keys_dir;
}

// A key carried by the build has no file to point to, so its name is shown instead. The text is
// not escaped here; callers do that when printing it.
std::string where(const TrustedKey& key) {
  return key.built_in ? "carried by this build (" + key.name + ")" : path_to_utf8(key.file);
}

}  // namespace

// Trusts one key file. Adding a key that is already trusted succeeds without asking or writing, so
// the command can be repeated.
ExitCode run_keys_add(Context& context, const KeysOptions& options) {
  const std::filesystem::path file = in_working_dir(context, options.file);
  const KeyFileRead read = read_key_file(file);
  if (!read.key)
    throw CliError(ExitCode::kBadInput, "The file " + path_text(file) +
                                            " cannot be trusted as a key, as " + read.reason +
                                            ": give the minisign public key file (*.pub) of the "
                                            "package's maker.");
  // A reference into `read`, which therefore has to outlive each use of the key below.
  const PublicKey& key = *read.key;
  const std::string id = key_id_text(key.id);
  nlohmann::json& json = context.output.result();
  json["key_id"] = id;
  json["comment"] = key.comment;
  const std::filesystem::path& folder = keys_folder(context);
  const KeyRing ring = load_key_ring(folder);
  // Looked up by id, not by file name, so a key is recognised when its file is called something
  // else or when the build carries it.
  if (const TrustedKey* known = ring.find(key.id)) {
    json["file"] = path_to_utf8(known->file);
    context.output.text() << "Key " << id << " is already trusted: " << escaped(where(*known))
                          << ".\n";
    return ExitCode::kDone;
  }
  // Shown and flushed before the question, so that the user can compare the id and comment with
  // what the maker published.
  context.output.text() << "Key " << id << " (\"" << escaped(key.comment) << "\") from "
                        << path_text(file) << ".\n"
                        << std::flush;
  if (!options.yes &&
      !confirmed(context, "Trust key " + id + " to sign the firmware packages you flash?"))
    throw CliError(ExitCode::kBadInput,
                   "The key was not added, as it was not confirmed: answer y, or pass --yes.");
  // Stored as the maker wrote it, under its id: one file a key.
  const std::string name = id + ".pub";
  // Stores the text that was read and shown above rather than copying the file again, so a file
  // changed while the question waits cannot slip in another key.
  const ReplaceOutcome stored = store_key_file(folder, name, read.text);
  if (!stored.replaced())
    throw CliError(ExitCode::kBadInput, "The key could not be stored in " + path_text(folder) +
                                            system_reason(stored.error) +
                                            ": check that you may write there.");
  const std::filesystem::path kept = folder / path_from_utf8(name);
  json["file"] = path_to_utf8(kept);
  context.output.text() << "Key " << id << " is now trusted (" << path_text(kept) << ").\n";
  return ExitCode::kDone;
}

// Shows the ring as `flash` and `packages` load it, with the files that hold no usable key listed
// apart along with the reason.
ExitCode run_keys_list(Context& context) {
  const KeyRing ring = load_key_ring(context.env.keys_dir);
  nlohmann::json& json = context.output.result();
  json["folder"] = path_to_utf8(context.env.keys_dir);
  json["keys"] = nlohmann::json::array();
  json["skipped"] = nlohmann::json::array();
  std::ostream& text = context.output.text();
  if (ring.keys.empty()) {
    text << "No key is trusted: add a maker's public key with `kolva-cli keys add FILE`.\n";
  } else {
    text << "Trusted keys:\n";
  }
  // Measured on the escaped places, which are what is printed, so that the comments after them
  // line up.
  std::size_t width = 4;
  for (const TrustedKey& k : ring.keys) width = std::max(width, escaped(where(k)).size());
  for (const TrustedKey& k : ring.keys) {
    text << "  " << key_id_text(k.key.id) << "  " << std::left
         << std::setw(static_cast<int>(width + 2)) << escaped(where(k)) << escaped(k.key.comment)
         << '\n';
    // "file" is null for a key carried by the build; "built_in" tells the two kinds apart.
    json["keys"].push_back(
        {{"id", key_id_text(k.key.id)},
         {"file", k.built_in ? nlohmann::json(nullptr) : nlohmann::json(path_to_utf8(k.file))},
         {"built_in", k.built_in},
         {"comment", k.key.comment}});
  }
  if (!ring.unusable.empty()) text << "Not keys, left out:\n";
  for (const UnusableKeyFile& u : ring.unusable) {
    text << "  " << path_text(u.file) << ": " << escaped(u.reason) << '\n';
    json["skipped"].push_back({{"file", path_to_utf8(u.file)}, {"reason", u.reason}});
  }
  // Thrown last, so that the keys that could be loaded are listed before the command fails.
  if (ring.folder_unreadable)
    throw CliError(ExitCode::kBadInput, "Cannot read the keys folder " +
                                            path_text(context.env.keys_dir) +
                                            ": check that you may list it.");
  return ExitCode::kDone;
}

// Takes a key id, not a file name, and deletes each file in the folder that holds that key. One
// file left behind would keep the key trusted.
ExitCode run_keys_remove(Context& context, const KeysOptions& options) {
  const std::optional<KeyId> id = key_id_of_text(options.id);
  if (!id)
    throw CliError(ExitCode::kBadInput, "\"" + escaped(options.id) +
                                            "\" is not a key id: give its 16 hexadecimal digits, "
                                            "as `kolva-cli keys list` shows them.");
  // Written back from the parsed id, so messages and JSON use the same form as `keys list`.
  const std::string id_text = key_id_text(*id);
  const std::filesystem::path& folder = keys_folder(context);
  std::error_code error;
  std::vector<std::filesystem::path> removed;
  // Every file of the folder that holds the key, whatever its name.
  for (const std::filesystem::path& file : key_files(folder, error)) {
    const KeyFileRead read = read_key_file(file);
    // Files that hold no readable key, or another key, are left alone.
    if (!read.key || read.key->id != *id) continue;
    std::error_code remove_error;
    // remove() returns false without an error when the file is already gone. That is the wanted
    // state, so only a real error stops the command.
    if (!std::filesystem::remove(file, remove_error) && remove_error)
      throw CliError(ExitCode::kBadInput, "The key file " + path_text(file) +
                                              " could not be removed" +
                                              system_reason(remove_error) +
                                              ": check that you may change the keys folder.");
    removed.push_back(file);
  }
  nlohmann::json& json = context.output.result();
  json["key_id"] = id_text;
  json["removed"] = nlohmann::json::array();
  for (const std::filesystem::path& file : removed) json["removed"].push_back(path_to_utf8(file));
  // No file held the key. One carried by the build gets its own sentence, since `keys list` shows
  // it and "no such key" would be untrue.
  if (removed.empty()) {
    if (built_in_keys().find(*id))
      throw CliError(ExitCode::kBadInput, "Key " + id_text +
                                              " is carried by this build, so it cannot be "
                                              "removed.");
    throw CliError(ExitCode::kBadInput, "No trusted key has the id " + id_text +
                                            ": see `kolva-cli keys list` for the keys.");
  }
  context.output.text() << "Key " << id_text << " is no longer trusted.\n";
  return ExitCode::kDone;
}

}  // namespace kolva::cli
