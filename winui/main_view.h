#pragma once
// The main window on Windows: native controls built once from the model's
// design and then kept in line with each snapshot of the model. The user's
// actions go to the device thread as jobs, by the control's name; the window
// never talks to the device and never waits for it.
#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "close_gate.h"
#include "device_thread.h"
#include "form_state.h"
#include "handles.h"
#include "win_host.h"

namespace kolva::winui {

class MainView {
 public:
  // Hands a job to the device thread.
  using Poster = std::function<void(DeviceThread::Job)>;

  // `gate` is the model's answer to whether the window may close now.
  MainView(HINSTANCE instance, const FormState& design, Poster post, WinHost& host,
           CloseGate& gate);
  MainView(const MainView&) = delete;
  MainView& operator=(const MainView&) = delete;

  HWND window() const { return window_.get(); }
  // Shows the window with its client area at the designed place.
  void show();

  // Brings every control in line with `state`. Drawing a state never runs a
  // handler of the model: the system sends no selection notice for a
  // selection set by the program, and only the user's own actions are posted.
  void apply(const FormState& state);

 private:
  enum class Kind { kPanel, kLabel, kLink, kImage, kCombo, kList, kButton, kProgress };
  struct Child {
    std::string name;
    Kind kind;
    HWND window;
  };

  static LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK panel_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT msg, WPARAM wparam, LPARAM lparam);
  LRESULT paint_panel(HWND panel, UINT msg, WPARAM wparam, LPARAM lparam);

  void register_classes();
  void create_window(const FormState& design);
  void build_panels(const FormState& design);
  void build_controls(const FormState& design);
  void build_menu(const FormState& design);
  void arrange_for_readers(const FormState& design);
  void add_spoken_label(const std::string& control);
  HWND add(const Control& control, Kind kind, const wchar_t* window_class, DWORD style,
           int height = 0);
  HWND parent_window(Parent parent) const;
  HFONT label_font(const Label& label) const;
  void size_label(HWND window, const Label& label);

  void apply_control(const Control& control);
  void apply_items(const ItemList& list, bool is_combo);
  void apply_spoken_names(const FormState& state);
  // Takes the focus off a control that is no longer shown.
  void keep_focus_shown();

  void on_command(WPARAM wparam, LPARAM lparam);
  void on_enter();
  LRESULT on_colour(HDC dc, HWND control);
  bool is_red(HWND panel) const;
  // The user's own close (the close button, Alt+F4, the system menu):
  // refused with a box while an upload runs.
  void on_close();
  // Closes the refusal to close, if it stands, once the upload has ended.
  void end_refusal();
  // Another program's or the system's close: the window closes now, or, while
  // an upload runs, as soon as it has ended, however it ends; without a word.
  void close_after_upload();
  // Asked again with each drawn state while a close waits for the upload.
  void retry_close();
  // The session is to end: yes when no upload runs; during one, no, and the
  // window closes once the upload has ended.
  LRESULT on_query_end_session();
  // The message boxes standing over the window.
  std::vector<HWND> boxes() const;
  Language language() const { return shown_ ? shown_->language : Language::kRussian; }

  // The user's actions go to the model by the control's name, nothing more.
  void post_click(const std::string& name);
  void post_pick(const std::string& name, int index);
  // A list told of a selection: a pick, unless it is where the list already stood.
  void on_selection(const Child& list, int index);

  HINSTANCE instance_;
  Poster post_;
  WinHost& host_;
  CloseGate& gate_;
  std::optional<FormState> shown_;
  bool refusal_open_ = false;
  bool close_waits_ = false;  // closing once the upload has ended

  unique_font regular_font_, bold_font_, link_font_;
  unique_brush red_brush_;
  std::map<std::string, unique_bitmap> pictures_;

  unique_window window_;
  HMENU menu_bar_ = nullptr;  // owned by the window, destroyed with it
  std::map<std::string, Child> children_;
  std::map<HWND, std::string> names_;
  // Hidden captions that give a screen reader the name of the control just
  // after them: control name -> caption window.
  std::map<std::string, HWND> spoken_labels_;
  std::map<HWND, int> selections_;   // list window -> the item it shows selected
  std::map<HWND, bool> red_panels_;  // panel window -> drawn red
  std::map<int, std::string> menu_commands_;
  std::map<std::string, int> menu_ids_;
  // Entries that open a menu (on the bar, or a submenu), by their place in
  // the menu that holds them.
  struct MenuPlace {
    HMENU menu = nullptr;
    UINT position = 0;
  };
  std::map<std::string, MenuPlace> menu_places_;
};

}  // namespace kolva::winui
