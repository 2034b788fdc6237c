#pragma once
// What the window model needs of the desktop around it. The GUI implements it
// with real boxes and a browser; tests record the calls.
#include <filesystem>
#include <optional>
#include <string>

namespace kolva {

struct FormState;

// The system's file dialogs: one to choose a file to write, one to open.
enum class FileDialog { kSave, kOpen };
// What a file dialog says, in the window's language: its title and the names
// of its two file types (settings files, every file).
struct FileDialogWords {
  std::string title;
  std::string settings_files;
  std::string all_files;
};

class FormHost {
 public:
  virtual ~FormHost() = default;
  // A message box with the application title; returns when the user closed it.
  virtual void ShowMessage(const std::string& text) = 0;
  // An error that ended a handler, shown with the application title without waiting.
  virtual void show_error(const std::string& text) = 0;
  // Hands a fixed web address to the desktop's default browser.
  virtual void open_url(const std::string& url) = 0;
  virtual void close_window() = 0;
  // Called on the model's thread after every change of what the window shows.
  virtual void changed(const FormState& state) = 0;

  // A box asking a question with the buttons Yes and No; true for Yes. Like
  // ShowMessage it returns when the user answered. A host without boxes says no.
  virtual bool ask_yes_no(const std::string& text) {
    (void)text;
    return false;
  }
  // The system's file dialog with `words`, opening at `proposed` (for kSave
  // a whole file name to offer, for kOpen the folder to look in); the file
  // chosen, or nothing when the user cancelled. Returns when the dialog
  // closed, as ShowMessage does. A host without dialogs chooses nothing.
  virtual std::optional<std::filesystem::path> ask_file(FileDialog kind,
                                                        const FileDialogWords& words,
                                                        const std::filesystem::path& proposed) {
    (void)kind;
    (void)words;
    (void)proposed;
    return std::nullopt;
  }
};

}  // namespace kolva
