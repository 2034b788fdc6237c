#include "main_view.h"

#include <commctrl.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "form_access.h"
#include "text.h"

namespace kolva::winui {
namespace {

constexpr wchar_t kWindowClass[] = L"kolva_main_window";
constexpr wchar_t kPanelClass[] = L"kolva_panel";

// A fixed-size window with a system menu, minimize and close, and no maximize.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Siblings overlap (the stacked panels, the progress bar over the status
// line): each paints only its own part.
constexpr DWORD kChildStyle = WS_CHILD | WS_CLIPSIBLINGS;

// The designed face at its designed height; Tahoma where it is missing.
constexpr wchar_t kFontFace[] = L"MS Sans Serif";
constexpr wchar_t kFallbackFace[] = L"Tahoma";
constexpr int kFontHeight = -11;
constexpr int kComboVisibleItems = 8;

constexpr int kFirstControlId = 100;
constexpr int kFirstMenuId = 1000;

// Labels on the red panels are drawn in the system window colour of the
// standard scheme.
constexpr COLORREF kPanelLabelColour = RGB(255, 255, 255);
// The static control that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

bool face_present(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = RUSSIAN_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  HDC dc = GetDC(nullptr);
  bool found = false;
  EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

unique_font make_font(bool bold, bool underline) {
  // Chosen once: the face that can draw the Russian captions.
  static const wchar_t* const face = face_present(kFontFace) ? kFontFace : kFallbackFace;
  return unique_font(CreateFontW(kFontHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                                 underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_SWISS, face));
}

// "led_red.png" is embedded as the bitmap resource "led_red".
std::wstring resource_name(const std::string& picture) {
  return wide(picture.substr(0, picture.find('.')));
}

std::wstring window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

MainView* view_of(HWND window) {
  return reinterpret_cast<MainView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Puts `w` just before `control` among their siblings. A screen reader names
// a list by the static text just before it in this order, which is also the
// order Tab follows.
void put_before(HWND w, HWND control) {
  HWND above = GetWindow(control, GW_HWNDPREV);
  if (above == w) return;
  SetWindowPos(w, above ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// What a screen reader says for `control`: its own spoken name, or else the
// text of the caption that names it.
std::string spoken_name(const FormState& state, std::string_view control) {
  if (std::optional<std::string> name = accessible_name(state, control)) return *name;
  for (const CaptionFor& pair : captions_naming(state)) {
    if (pair.control != control) continue;
    for (const Label* label : state.labels())
      if (label->name == pair.caption) return label->caption;
  }
  return {};
}

}  // namespace

MainView::MainView(HINSTANCE instance, const FormState& design, Poster post, WinHost& host,
                   CloseGate& gate)
    : instance_(instance),
      post_(std::move(post)),
      host_(host),
      gate_(gate),
      regular_font_(make_font(false, false)),
      bold_font_(make_font(true, false)),
      link_font_(make_font(true, true)) {
  register_classes();
  create_window(design);
  build_panels(design);
  build_controls(design);
  arrange_for_readers(design);
  build_menu(design);
  apply(design);
}

void MainView::register_classes() {
  WNDCLASSEXW main{sizeof(main)};
  main.lpfnWndProc = window_proc;
  main.hInstance = instance_;
  main.hIcon = LoadIconW(instance_, L"app_icon");
  main.hIconSm = static_cast<HICON>(LoadImageW(instance_, L"app_icon", IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
  main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  main.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  main.lpszClassName = kWindowClass;
  RegisterClassExW(&main);

  WNDCLASSEXW panel{sizeof(panel)};
  panel.lpfnWndProc = panel_proc;
  panel.hInstance = instance_;
  panel.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  panel.lpszClassName = kPanelClass;
  RegisterClassExW(&panel);
}

void MainView::create_window(const FormState& design) {
  RECT frame{0, 0, kClientWidth, kClientHeight};
  AdjustWindowRectEx(&frame, kWindowStyle, TRUE, 0);
  window_.reset(CreateWindowExW(0, kWindowClass, wide(design.caption).c_str(), kWindowStyle,
                                CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, instance_, nullptr));
  SetWindowLongPtrW(window(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void MainView::show() {
  // The menu bar may take more than one line: the client area keeps its
  // designed size below it whatever the frame then measures.
  RECT client{};
  GetClientRect(window(), &client);
  RECT frame{};
  GetWindowRect(window(), &frame);
  const int width = frame.right - frame.left + kClientWidth - (client.right - client.left);
  const int height = frame.bottom - frame.top + kClientHeight - (client.bottom - client.top);
  POINT corner{0, 0};
  ClientToScreen(window(), &corner);
  const ScreenPoint origin = window_origin(corner.x - frame.left, corner.y - frame.top);
  SetWindowPos(window(), nullptr, origin.x, origin.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window(), SW_SHOWNORMAL);
  UpdateWindow(window());
}

// ---- building -----------------------------------------------------------

HWND MainView::parent_window(Parent parent) const {
  switch (parent) {
    case Parent::kWindow:
      return window();
    case Parent::kSplash:
      return children_.at("pan_splash").window;
    case Parent::kSettings:
      return children_.at("pan_settings").window;
    case Parent::kFirmware:
      return children_.at("pan_fw_update").window;
    case Parent::kAbout:
      return children_.at("pan_about").window;
    case Parent::kStatus:
      return children_.at("pan_status").window;
  }
  return window();
}

HWND MainView::add(const Control& control, Kind kind, const wchar_t* window_class, DWORD style,
                   int height) {
  const Geometry& g = control.geometry;
  const int id = kFirstControlId + static_cast<int>(children_.size());
  HWND w = CreateWindowExW(0, window_class, L"", kChildStyle | style, g.left, g.top, g.width,
                           height ? height : g.height, parent_window(control.parent),
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
  children_[control.name] = Child{control.name, kind, w};
  names_[w] = control.name;
  return w;
}

void MainView::build_panels(const FormState& design) {
  red_brush_.reset(CreateSolidBrush(RGB(220, 0, 0)));
  // Created in this order, so the about panel lies on top until a panel is chosen.
  for (const Panel* panel : design.panels()) {
    HWND w = add(*panel, Kind::kPanel, kPanelClass, WS_CLIPCHILDREN);
    // The keyboard reaches the controls inside the panel.
    SetWindowLongPtrW(w, GWL_EXSTYLE, WS_EX_CONTROLPARENT);
    SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    red_panels_[w] = panel->colour.has_value();
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

HFONT MainView::label_font(const Label& label) const {
  if (label.underline) return link_font_.get();
  return label.weight == FontWeight::kBold ? bold_font_.get() : regular_font_.get();
}

void MainView::build_controls(const FormState& design) {
  for (const Image* image : design.images()) {
    HWND w = add(*image, Kind::kImage, WC_STATICW, SS_BITMAP);
    const std::wstring resource = resource_name(image->picture);
    unique_bitmap picture(static_cast<HBITMAP>(
        LoadImageW(instance_, resource.c_str(), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
    if (picture)
      SendMessageW(w, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture.get()));
    pictures_[image->name] = std::move(picture);
  }

  for (const Label* label : design.labels()) {
    HWND w = add(*label, label->link ? Kind::kLink : Kind::kLabel, WC_STATICW,
                 SS_LEFT | SS_NOPREFIX | (label->link ? SS_NOTIFY : 0));
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(label_font(*label)), FALSE);
  }

  // Created in the order the keyboard reaches them: line by line, left to right.
  for (const ItemList* list : keyboard_order(design)) {
    // The height given to a drop-down list is that of its field and its open list.
    const int open_height = list->geometry.height * (kComboVisibleItems + 1);
    HWND w = add(*list, Kind::kCombo, WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                 open_height);
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(bold_font_.get()), FALSE);
  }

  HWND versions = add(design.fw_lst_av_vers, Kind::kList, WC_LISTBOXW,
                      LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP);
  SetWindowLongPtrW(versions, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  SetWindowPos(versions, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  SendMessageW(versions, WM_SETFONT, reinterpret_cast<WPARAM>(bold_font_.get()), FALSE);

  for (const Button* button : {&design.fw_but_upd, &design.bt_ok_about}) {
    HWND w = add(*button, Kind::kButton, WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP);
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(regular_font_.get()), FALSE);
  }
  // The keyboard order is the order of the children: on the firmware panel
  // the update button comes first, then the list.
  SetWindowPos(versions, children_.at(design.fw_but_upd.name).window, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // Over the status line, which it hides while shown.
  HWND progress = add(design.ProgressBar, Kind::kProgress, PROGRESS_CLASSW, PBS_SMOOTH);
  SetWindowPos(progress, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainView::arrange_for_readers(const FormState& design) {
  std::set<std::string_view> placed;
  for (const CaptionFor& pair : captions_naming(design)) {
    HWND control = children_.at(std::string(pair.control)).window;
    if (placed.insert(pair.caption).second)
      put_before(children_.at(std::string(pair.caption)).window, control);
    else
      add_spoken_label(std::string(pair.control));  // its caption stands before another list
  }
  // A control without a caption gets a hidden one; a picture is named by
  // its own text instead (apply_spoken_names).
  for (const auto& [name, child] : children_)
    if (child.kind != Kind::kImage && accessible_name(design, name)) add_spoken_label(name);
}

void MainView::add_spoken_label(const std::string& control) {
  HWND named = children_.at(control).window;
  // Never shown: a screen reader takes a hidden caption as the name all the same.
  HWND w = CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                           GetParent(named), nullptr, instance_, nullptr);
  put_before(w, named);
  spoken_labels_[control] = w;
}

void MainView::build_menu(const FormState& design) {
  menu_bar_ = CreateMenu();
  const std::vector<const MenuItem*> items = design.all_menu_items();
  // An item that others open under is a menu: on the bar, or a submenu.
  std::set<std::string> opening;
  for (const MenuItem* item : items) opening.insert(item->parent);
  std::map<std::string, HMENU> menus;
  int next_id = kFirstMenuId;
  for (const MenuItem* item : items) {
    HMENU holder = item->parent.empty() ? menu_bar_ : menus.at(item->parent);
    if (item->parent.empty() || opening.contains(item->name)) {
      HMENU menu = CreatePopupMenu();
      const auto position = static_cast<UINT>(GetMenuItemCount(holder));
      AppendMenuW(holder, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(menu),
                  wide(item->caption).c_str());
      menu_places_[item->name] = {holder, position};
      menus[item->name] = menu;
      continue;
    }
    if (item->caption == "-") {
      AppendMenuW(holder, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    const int id = next_id++;
    AppendMenuW(holder, MF_STRING, static_cast<UINT_PTR>(id), wide(item->caption).c_str());
    if (item->checkable) {
      // One of a choice: a round mark on the one in force.
      MENUITEMINFOW radio{};
      radio.cbSize = sizeof(radio);
      radio.fMask = MIIM_FTYPE;
      radio.fType = MFT_STRING | MFT_RADIOCHECK;
      SetMenuItemInfoW(holder, static_cast<UINT>(id), FALSE, &radio);
    }
    menu_commands_[id] = item->name;
    menu_ids_[item->name] = id;
  }
  SetMenu(window(), menu_bar_);
}

void MainView::size_label(HWND w, const Label& label) {
  // Labels size themselves to their text.
  const std::wstring text = wide(label.caption);
  HDC dc = GetDC(w);
  HGDIOBJ previous = SelectObject(dc, label_font(label));
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, previous);
  ReleaseDC(w, dc);
  const int height = std::max<int>(label.geometry.height, extent.cy);
  SetWindowPos(w, nullptr, 0, 0, extent.cx, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- drawing a state ----------------------------------------------------

void MainView::apply_spoken_names(const FormState& state) {
  for (const auto& [control, label] : spoken_labels_) {
    const std::wstring text = wide(spoken_name(state, control));
    if (window_text(label) != text) SetWindowTextW(label, text.c_str());
  }
  for (const Image* image : state.images()) {
    const std::optional<std::string> name = accessible_name(state, image->name);
    if (!name) continue;
    HWND w = children_.at(image->name).window;
    const std::wstring text = wide(*name);
    // A picture's static control would read a new text as the name of a
    // picture to load, and ignores it; the default handler only keeps it,
    // where a screen reader reads it. What is drawn stays as it was.
    if (window_text(w) != text)
      DefWindowProcW(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
}

void MainView::apply_control(const Control& control) {
  HWND w = children_.at(control.name).window;
  if ((IsWindowEnabled(w) != FALSE) != control.enabled) EnableWindow(w, control.enabled);
  const bool shown = (GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE) != 0;
  if (shown != control.visible) ShowWindow(w, control.visible ? SW_SHOWNA : SW_HIDE);
}

void MainView::apply_items(const ItemList& list, bool is_combo) {
  apply_control(list);
  HWND w = children_.at(list.name).window;
  const UINT reset = is_combo ? CB_RESETCONTENT : LB_RESETCONTENT;
  const UINT add_string = is_combo ? CB_ADDSTRING : LB_ADDSTRING;
  const UINT select = is_combo ? CB_SETCURSEL : LB_SETCURSEL;
  const UINT selected = is_combo ? CB_GETCURSEL : LB_GETCURSEL;
  const ItemList* before = nullptr;
  if (shown_) {
    for (const ItemList* l : shown_->combos())
      if (l->name == list.name) before = l;
    if (list.name == shown_->fw_lst_av_vers.name) before = &shown_->fw_lst_av_vers;
  }
  const bool same_items = before && before->items == list.items;
  if (!same_items) {
    SendMessageW(w, reset, 0, 0);
    for (const std::string& item : list.items)
      SendMessageW(w, add_string, 0, reinterpret_cast<LPARAM>(wide(item).c_str()));
  }
  // Neither message tells the parent: no pick is reported for the model's own selection.
  if (static_cast<int>(SendMessageW(w, selected, 0, 0)) != list.item_index || !same_items)
    SendMessageW(w, select, static_cast<WPARAM>(list.item_index), 0);
  selections_[w] = list.item_index;
}

void MainView::apply(const FormState& state) {
  const std::wstring caption = wide(state.caption);
  if (window_text(window()) != caption) SetWindowTextW(window(), caption.c_str());

  for (const Panel* panel : state.panels()) apply_control(*panel);
  for (const Image* image : state.images()) apply_control(*image);
  for (const Label* label : state.labels()) {
    apply_control(*label);
    HWND w = children_.at(label->name).window;
    const std::wstring text = wide(label->caption);
    if (window_text(w) != text || !shown_) {
      // Sized before the text changes: a static control paints new text at
      // once in its old size, where a longer text wraps and leaves its end
      // unpainted; then all of it is painted again.
      size_label(w, *label);
      SetWindowTextW(w, text.c_str());
      InvalidateRect(w, nullptr, TRUE);
    }
  }
  for (const ItemList* list : state.combos()) apply_items(*list, true);
  apply_items(state.fw_lst_av_vers, false);
  for (const Button* button : {&state.fw_but_upd, &state.bt_ok_about}) {
    apply_control(*button);
    HWND w = children_.at(button->name).window;
    const std::wstring text = wide(button->caption);
    if (window_text(w) != text) SetWindowTextW(w, text.c_str());
  }

  const kolva::ProgressBar& bar = state.ProgressBar;
  apply_control(bar);
  HWND progress = children_.at(bar.name).window;
  SendMessageW(progress, PBM_SETRANGE32, static_cast<WPARAM>(bar.min), bar.max);
  SendMessageW(progress, PBM_SETSTEP, static_cast<WPARAM>(bar.step), 0);
  SendMessageW(progress, PBM_SETPOS, static_cast<WPARAM>(bar.position), 0);
  apply_spoken_names(state);

  const auto menu_differs = [&] {
    const std::vector<const MenuItem*> before = shown_->all_menu_items(),
                                       now = state.all_menu_items();
    return !std::equal(before.begin(), before.end(), now.begin(), now.end(),
                       [](const MenuItem* a, const MenuItem* b) { return *a == *b; });
  };
  if (!shown_ || menu_differs()) {
    for (const MenuItem* item : state.all_menu_items()) {
      const UINT grey = item->enabled ? MF_ENABLED : MF_GRAYED;
      // A change of language words every entry anew.
      std::wstring caption = wide(item->caption);
      MENUITEMINFOW words{};
      words.cbSize = sizeof(words);
      words.fMask = MIIM_STRING;
      words.dwTypeData = caption.data();
      if (const auto place = menu_places_.find(item->name); place != menu_places_.end()) {
        const auto [menu, position] = place->second;
        SetMenuItemInfoW(menu, position, TRUE, &words);
        EnableMenuItem(menu, position, MF_BYPOSITION | grey);
      } else if (const auto id = menu_ids_.find(item->name); id != menu_ids_.end()) {
        const auto command = static_cast<UINT>(id->second);
        SetMenuItemInfoW(menu_bar_, command, FALSE, &words);
        EnableMenuItem(menu_bar_, command, MF_BYCOMMAND | grey);
        if (item->checkable)
          CheckMenuItem(menu_bar_, command,
                        MF_BYCOMMAND | (item->checked ? MF_CHECKED : MF_UNCHECKED));
      }
    }
    DrawMenuBar(window());  // the bar shows its entries' states only when redrawn
  }
  keep_focus_shown();
  shown_ = state;
  if (refusal_open_ && !state.upload_running && !gate_.upload_running()) end_refusal();
  if (close_waits_) retry_close();
}

void MainView::keep_focus_shown() {
  // The system leaves the focus on a control whose panel was hidden, where
  // the keys would still reach it. It goes back to the window, from which
  // Tab reaches the first control of the panel shown instead.
  HWND focus = GetFocus();
  if (focus && IsChild(window(), focus) && !IsWindowVisible(focus)) SetFocus(window());
}

// ---- messages -------------------------------------------------------------

LRESULT CALLBACK MainView::window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  MainView* view = view_of(window);
  if (msg == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (!view) return DefWindowProcW(window, msg, wparam, lparam);
  return view->handle(msg, wparam, lparam);
}

// A panel paints itself and hands what its controls tell it to the window.
LRESULT CALLBACK MainView::panel_proc(HWND panel, UINT msg, WPARAM wparam, LPARAM lparam) {
  MainView* view = view_of(panel);
  if (!view) return DefWindowProcW(panel, msg, wparam, lparam);
  switch (msg) {
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return view->handle(msg, wparam, lparam);
    case WM_ERASEBKGND:
    case WM_PAINT:
      return view->paint_panel(panel, msg, wparam, lparam);
    default:
      return DefWindowProcW(panel, msg, wparam, lparam);
  }
}

LRESULT MainView::paint_panel(HWND panel, UINT msg, WPARAM wparam, LPARAM) {
  RECT area{};
  GetClientRect(panel, &area);
  if (msg == WM_ERASEBKGND) {
    const HBRUSH ground = is_red(panel) ? red_brush_.get() : GetSysColorBrush(COLOR_BTNFACE);
    FillRect(reinterpret_cast<HDC>(wparam), &area, ground);
    return 1;
  }
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(panel, &paint);
  DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);  // the raised bevel, one pixel wide
  EndPaint(panel, &paint);
  return 0;
}

LRESULT MainView::handle(UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case kMsgState:
      if (auto state = host_.take_state()) apply(*state);
      return 0;
    case kMsgCall:
      host_.run_calls();
      return 0;
    case WM_COMMAND:
      on_command(wparam, lparam);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return on_colour(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_SETCURSOR: {
      // The web address shows the hand over it, as a link does.
      const auto link = children_.find("about_site");
      if (link != children_.end() && reinterpret_cast<HWND>(wparam) == link->second.window &&
          LOWORD(lparam) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_SYSCOMMAND:
      // The close the user asks for comes this way; a plain WM_CLOSE comes
      // from another program, the system or the model's "Выход".
      if ((wparam & 0xFFF0) == SC_CLOSE) {
        on_close();
        return 0;
      }
      break;
    case WM_CLOSE:
      close_after_upload();
      return 0;
    case WM_QUERYENDSESSION:
      return on_query_end_session();
    case WM_ENDSESSION:
      if (wparam) close_after_upload();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window(), msg, wparam, lparam);
}

bool MainView::is_red(HWND panel) const {
  const auto found = red_panels_.find(panel);
  return found != red_panels_.end() && found->second;
}

LRESULT MainView::on_colour(HDC dc, HWND control) {
  const bool red = is_red(GetParent(control));
  SetTextColor(dc, red ? kPanelLabelColour : GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(red ? red_brush_.get() : GetSysColorBrush(COLOR_BTNFACE));
}

void MainView::on_command(WPARAM wparam, LPARAM lparam) {
  if (lparam == 0) {
    // Enter, which the dialog manager (IsDialogMessage) sends as IDOK.
    if (LOWORD(wparam) == IDOK) {
      on_enter();
      return;
    }
    // A menu item.
    if (const auto item = menu_commands_.find(LOWORD(wparam)); item != menu_commands_.end())
      post_click(item->second);
    return;
  }
  const auto named = names_.find(reinterpret_cast<HWND>(lparam));
  if (named == names_.end()) return;
  const Child& child = children_.at(named->second);
  const WORD code = HIWORD(wparam);
  switch (child.kind) {
    case Kind::kButton:
      if (code == BN_CLICKED) post_click(child.name);
      break;
    case Kind::kLink:
      if (code == STN_CLICKED) post_click(child.name);
      break;
    case Kind::kCombo:
      // Sent for the keyboard's arrows on the closed list as for a pick with the mouse.
      if (code == CBN_SELCHANGE)
        on_selection(child, static_cast<int>(SendMessageW(child.window, CB_GETCURSEL, 0, 0)));
      break;
    case Kind::kList:
      // LB_ERR (-1) tells that the list shows none selected.
      if (code == LBN_SELCHANGE)
        on_selection(child, static_cast<int>(SendMessageW(child.window, LB_GETCURSEL, 0, 0)));
      break;
    default:
      break;
  }
}

// Enter presses the button that has the focus, as Space does.
void MainView::on_enter() {
  const auto named = names_.find(GetFocus());
  if (named != names_.end() && children_.at(named->second).kind == Kind::kButton)
    post_click(named->second);
}

// The upload is never cut off by the window; at any other time closing ends
// the application at once, writing nothing.
// The model decides, from the upload's first instant on.
void MainView::on_close() {
  const std::optional<std::string> refusal =
      gate_.request_close(shown_ && shown_->upload_running, language());
  if (!refusal) {
    DestroyWindow(window());
    return;
  }
  if (refusal_open_) return;  // one refusal at a time
  refusal_open_ = true;
  MessageBoxW(window(), wide(*refusal).c_str(), wide(kAppTitle).c_str(),
              MB_OK | MB_ICONINFORMATION);
  refusal_open_ = false;
}

void MainView::end_refusal() {
  const std::wstring refusal = wide(text("box_upload_running", language()));
  for (HWND box : boxes()) {
    HWND label = GetDlgItem(box, kMessageBoxTextId);
    if (label && window_text(label) == refusal) PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
}

void MainView::close_after_upload() {
  close_waits_ = true;
  host_.show_no_boxes();
  retry_close();
}

void MainView::retry_close() {
  if (!gate_.request_close(shown_ && shown_->upload_running, language())) {
    DestroyWindow(window());
    return;
  }
  // A box the upload's ending shows would otherwise hold the model, and so
  // the close, until someone answered it.
  for (HWND box : boxes()) PostMessageW(box, WM_COMMAND, IDOK, 0);
}

LRESULT MainView::on_query_end_session() {
  if (!gate_.upload_running() && !(shown_ && shown_->upload_running)) return TRUE;
  // Ending the session now would cut the upload off: the system shows why.
  ShutdownBlockReasonCreate(window(), wide(text("box_upload_running", language())).c_str());
  close_after_upload();
  return FALSE;
}

std::vector<HWND> MainView::boxes() const {
  struct Search {
    HWND owner;
    std::vector<HWND> boxes;
  } search{window(), {}};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND candidate, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        if (GetWindow(candidate, GW_OWNER) == s.owner &&
            GetDlgItem(candidate, kMessageBoxTextId) != nullptr)
          s.boxes.push_back(candidate);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.boxes;
}

// ---- the user's actions -------------------------------------------------

void MainView::on_selection(const Child& list, int index) {
  // An arrow at either end of a list is told as a change too (Wine does):
  // the device is not written again for it.
  int& shown = selections_[list.window];
  if (index == shown) return;
  shown = index;
  post_pick(list.name, index);
}

// The model decides, when the job's turn comes, whether the action still
// applies: a control greyed meanwhile refuses it.
void MainView::post_click(const std::string& name) {
  post_([name, seen = shown_ ? shown_->revision : 0](TForm1& f) { f.user_clicks(name, seen); });
}

void MainView::post_pick(const std::string& name, int index) {
  post_([name, index, seen = shown_ ? shown_->revision : 0](TForm1& f) {
    f.user_picks(name, index, seen);
  });
}

}  // namespace kolva::winui
