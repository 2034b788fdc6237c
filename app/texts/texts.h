#pragma once
// Every text the window shows, in each language the catalogue holds: one row
// per text, found by its key, with a column per language of kLanguages.
// Russian, the design's own words, is the first column and the default.
//
// Adding a text is one row: put {"key", {"Русский", "English"}} into kTexts
// and ask for it with text("key", language). The key is checked when the
// program is compiled: a key without a row, or a row without a word for
// every language, does not build. Keys of the design's controls and menu
// items are the controls' own names ("fw_capt_device", "mn_about"); the others
// say what the text is for. Device names, version numbers, port and file
// names are never translated, and the command line speaks English only.
//
// Adding a language is an entry in kLanguages and a column in every row.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kolva {

struct LanguageInfo {
  std::string_view code;  // ISO 639-1: in KVAT.ini, settings files, locales
  const char* name;       // in its own words, as the language menu lists it
};

// The catalogue's languages, in the order of its columns.
inline constexpr auto kLanguages = std::to_array<LanguageInfo>({
    {"ru", "Русский"},
    {"en", "English"},
});

// A column of the catalogue. The two the program names are the design's
// Russian and English, which the command line and the reports speak; any
// other is a column number (static_cast<Language>(2)).
enum class Language : std::uint8_t { kRussian, kEnglish };

constexpr std::size_t column(Language language) {
  return static_cast<std::size_t>(language);
}

// The catalogue's languages in column order.
constexpr std::array<Language, kLanguages.size()> all_languages() {
  std::array<Language, kLanguages.size()> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Language>(i);
  return all;
}

static_assert(kLanguages.size() > column(Language::kEnglish) &&
                  kLanguages[column(Language::kRussian)].code == "ru" &&
                  kLanguages[column(Language::kEnglish)].code == "en",
              "the catalogue's first columns are Russian and English");

// A text to be worded in whichever language the window speaks when it is
// shown, so that a change of language words it anew.
using Wording = std::function<std::string(Language)>;

struct TextRow {
  std::string_view key;
  std::array<const char*, kLanguages.size()> words;  // one per language, in column order
};

inline constexpr auto kTexts = std::to_array<TextRow>({
    // ---- the firmware panel
    {"fw_capt_device", {"Устройство:", "Device:"}},
    {"fw_capt_cur", {"Текущая прошивка:", "Current firmware:"}},
    {"fw_capt_av_ver", {"Доступные версии:", "Versions:"}},
    {"fw_but_upd", {"Обновить", "Update"}},
    // ---- the about panel: names and addresses, the same in both
    {"about_lbl1", {"Kolva Prog Tool v 0.1b", "Kolva Prog Tool v 0.1b"}},
    {"about_site", {"https://kolva.example.org", "https://kolva.example.org"}},
    {"about_lbl2", {"© 2026 Kolva Prog Tool authors", "© 2026 Kolva Prog Tool authors"}},
    {"bt_ok_about", {"Ok", "Ok"}},
    // ---- the menus
    {"N1", {"Файл", "File"}},
    {"mn_save", {"Сохранить", "Save"}},
    {"mn_load", {"Загрузить", "Load"}},
    {"mn_exit", {"Выход", "Exit"}},
    {"N8", {"Режим", "Mode"}},
    {"mn_settings", {"Настройка", "Settings"}},
    {"mn_fw_load", {"Прошивка", "Firmware"}},
    {"mn_melodies", {"Загрузка мелодий", "Load melodies"}},
    {"N6", {"Помощь", "Help"}},
    {"mn_usb_search", {"Поиск USB-кабеля", "Find the USB cable"}},
    {"mn_about", {"О программе", "About"}},
    {"mn_doctor", {"Проверка подключения…", "Check the connection…"}},
    // Read by whoever cannot read the window's current language.
    {"mn_language", {"Language / Язык", "Language / Язык"}},
    // ---- the settings panel: the captions of the lines, then the lists' items
    {"cutoff_caption", {"Отсечка", "Cutoff"}},
    {"brake_caption", {"Тормоз", "Brake"}},
    {"timing_caption", {"Тайминг", "Timing"}},
    {"direction_caption", {"Вращение", "Rotation"}},
    {"cutoff_nixx", {"6-12 NiXX ", "6-12 NiXX "}},
    {"cutoff_lifepo", {"1-4 LiFePo", "1-4 LiFePo"}},
    {"cutoff_lipo", {"1-4 LiPo", "1-4 LiPo"}},
    {"cutoff_volts", {"в вольтах ->", "in volts ->"}},
    {"brake_off", {"Выключен", "Off"}},
    {"brake_soft", {"Мягкий", "Soft"}},
    {"brake_hard", {"Жесткий", "Hard"}},
    {"timing_7", {"7 градусов", "7 degrees"}},
    {"timing_15", {"15 градусов", "15 degrees"}},
    {"timing_22", {"22 градуса", "22 degrees"}},
    {"direction_forward", {"Вперед", "Forward"}},
    {"direction_backward", {"Назад", "Reverse"}},
    // ---- the status line; a port or a device follows some of them
    {"status_start",
     {"Кабель подключен. Ожидаю устройство.", "Cable connected. Waiting for a device."}},
    {"status_cable_connected", {"USB-cable подключен", "USB cable connected"}},
    {"status_cable_connected_on", {"USB-cable подключен", "USB cable connected: "}},
    {"status_cable_missing", {"USB-cable не подключен", "USB cable not connected"}},
    {"status_cable_found", {"USB-cable найден", "USB cable found"}},
    {"status_cable_found_on", {"Шнурок найден на ", "Cable found on "}},
    {"status_device", {"Подключен: ", "Connected: "}},
    // "Не удается прочитать KVAT.ini: нет доступа"
    {"status_ini_unreadable", {"Не удается прочитать ", "Cannot read "}},
    {"ini_dangling_link", {"ссылка ведет в никуда", "the link leads nowhere"}},
    {"ini_not_a_file", {"это не файл", "not a file"}},
    {"ini_too_large", {"файл слишком велик", "the file is too large"}},
    {"ini_unreadable", {"нет доступа", "access denied"}},
    {"ini_nul_byte", {"в файле нулевой байт", "a NUL byte in the file"}},
    {"ini_not_text", {"это не текстовый файл", "not a text file"}},
    // ---- what a screen reader says of the controls without a caption
    {"lamp_red", {"Индикатор связи: кабеля нет", "Connection lamp: no cable"}},
    {"lamp_yellow",
     {"Индикатор связи: кабель есть, устройства нет",
      "Connection lamp: the cable is there, no device"}},
    {"lamp_green",
     {"Индикатор связи: устройство подключено", "Connection lamp: a device is connected"}},
    {"progress_name", {"Ход обновления прошивки", "Firmware update progress"}},
    // ---- boxes
    {"box_connection_error", {"Ошибка подключения!", "Connection error!"}},
    {"box_upload_running",
     {"Идёт обновление прошивки. Дождитесь его окончания.",
      "A firmware update is running. Wait for it to end."}},
    // Every block acknowledged, yet the device still reports the version it
    // had: {1} the version it reports, {2} the package's.
    {"box_upload_not_taken",
     {"Прошивка не обновилась: после обновления устройство сообщает версию {1}, а в пакете "
      "версия {2}. Запустите это же обновление еще раз.",
      "The firmware did not change: after the update the device reports version {1}, but the "
      "package holds version {2}. Run the same update again."}},
    // A package the update refuses: "<text><file>"
    {"refusal_no_image",
     {"В файле обновления нет прошивки: ", "The update file holds no firmware: "}},
    // "<text><file>, <line> <number>"
    {"refusal_damaged", {"Файл обновления поврежден: ", "The update file is damaged: "}},
    {"refusal_damaged_line", {", строка ", ", line "}},
    // "<text><n> <block word><instead of><m><needed><file>"
    {"refusal_size", {"В файле обновления ", "The update file holds "}},
    {"refusal_size_instead", {" вместо ", " instead of the "}},
    {"refusal_size_needed", {", нужных устройству: ", " the device needs: "}},
    // The counting forms: 1, 21 блок; 2-4, 22 блока; 5-20, 25 блоков.
    {"blocks_one", {"блок", "block"}},
    {"blocks_few", {"блока", "blocks"}},
    {"blocks_many", {"блоков", "blocks"}},
    {"refusal_unknown_size",
     {"Размер прошивки этого устройства неизвестен: ", "This device's firmware size is unknown: "}},
    {"refusal_wrong_device",
     {"Файл обновления не подходит к устройству: ", "The update file is not for this device: "}},
    {"refusal_signature_changed",
     {"Файл обновления изменён после того, как был подписан: ",
      "The update file was changed after it was signed: "}},
    // ---- errors that end a handler, as the platform words them; the
    // system's own reason may follow in brackets
    {"error_cannot_open", {"Не удается открыть файл {1}", "Cannot open file {1}"}},
    {"error_cannot_write", {"Не удается записать в {1}", "Unable to write to {1}"}},
    {"error_not_integer", {"'{1}' не является целым числом", "'{1}' is not a valid integer value"}},
    {"error_list_index", {"Индекс списка вне границ ({1})", "List index out of bounds ({1})"}},
    {"error_too_large",
     {"Файл {1} больше {2} МиБ ({3} байт): пакет прошивки никогда не бывает так велик",
      "File {1} is larger than {2} MiB ({3} bytes), far more than a firmware package holds"}},
    {"error_fault",
     {"Непредвиденная ошибка ({1}): это ошибка самой программы. Пожалуйста, сообщите о ней, "
      "описав, что вы делали, и приложив этот текст.",
      "Unexpected error ({1}), a fault in the program itself. Please report it with what you did "
      "and this text."}},
    // ---- the connection report ("Помощь → Проверка подключения…"): a line
    // per port, "<port> (<description>): <state>", then one sentence
    {"doctor_port_line", {"{1}: {2}", "{1}: {2}"}},
    {"doctor_described", {"{1} ({2})", "{1} ({2})"}},
    {"doctor_device_answered",
     {"кабель и устройство за ним отвечают", "the cable and a device answer here"}},
    {"doctor_device_garbled",
     {"кабель отвечает; за ним что-то отвечает, но искаженно",
      "the cable answers here; something behind it replies, but garbled"}},
    {"doctor_cable_no_device",
     {"кабель отвечает, а устройство нет", "the cable answers here, but no device does"}},
    {"doctor_cable_answered", {"кабель отвечает", "the cable answers here"}},
    {"doctor_no_cable",
     {"открывается, но кабель на нем не отвечает", "opens fine; no cable answers on it"}},
    {"doctor_opened", {"открывается", "opens fine"}},
    {"doctor_not_tried",
     {"не проверен: поиск закончился раньше", "not tried: the search ended before it"}},
    {"doctor_missing", {"такого порта нет", "no such port"}},
    {"doctor_denied", {"нет доступа", "permission denied"}},
    {"doctor_denied_relogin",
     {" (группа {1}: вы вступили в нее после начала этого сеанса)",
      " (group {1}: you joined it after this login began)"}},
    {"doctor_denied_group",
     {" (группа {1}, в которую вы не входите)", " (group {1}, which you are not in)"}},
    {"doctor_denied_seat",
     {"; рабочий стол дает его тому, кто сидит за экраном самого компьютера",
      "; the desktop gives it to the user at the machine's screen"}},
    {"doctor_holder", {"{1} (PID {2})", "{1} (PID {2})"}},
    {"doctor_in_use", {"занят: {1}", "in use by {1}"}},
    {"doctor_another_program", {"другая программа", "another program"}},
    {"doctor_held", {"его держит {1}", "held by {1}"}},
    {"doctor_a_service", {"служба", "a service"}},
    {"doctor_own_terminal",
     {"терминал, занятый сеансом; не тронут", "a terminal that a session is using; left alone"}},
    {"doctor_not_serial", {"не последовательный порт", "not a serial port"}},
    {"doctor_does_not_open", {"не открывается", "does not open"}},
    {"doctor_adapter_line",
     {"{1}:{2} USB-адаптер последовательного порта {3}: последовательного порта нет ({4})",
      "{1}:{2} {3} USB serial adapter: no serial port ({4})"}},
    {"doctor_no_driver", {"его не обслуживает ни один драйвер", "no driver serves it"}},
    {"doctor_taken_by", {"его занял {1}", "taken by {1}"}},
    {"doctor_no_ports", {"Последовательных портов нет.", "No serial ports."}},
    // The services that grab USB serial adapters: what each is, how to stop it.
    {"doctor_what_modemmanager",
     {"служба модемов, которая опрашивает новые последовательные порты",
      "a modem service that probes new serial ports"}},
    {"doctor_stop_modemmanager",
     {"`sudo systemctl disable --now ModemManager`",
      "`sudo systemctl disable --now ModemManager`"}},
    {"doctor_what_brltty",
     {"служба брайлевских дисплеев, которая забирает CH340 и другие адаптеры",
      "a braille display service that claims CH340 and other adapters"}},
    {"doctor_stop_brltty",
     {"`sudo systemctl mask --now brltty-udev.service brltty.service` (или удалите ее: "
      "`sudo apt remove brltty`)",
      "`sudo systemctl mask --now brltty-udev.service brltty.service` (or remove it: "
      "`sudo apt remove brltty`)"}},
    {"doctor_what_gpsd",
     {"служба GPS, которая открывает последовательные порты",
      "a GPS service that opens serial ports"}},
    {"doctor_stop_gpsd",
     {"`sudo systemctl disable --now gpsd.socket gpsd.service`",
      "`sudo systemctl disable --now gpsd.socket gpsd.service`"}},
    // The drivers for Windows, by chip family.
    {"doctor_driver_ch340",
     {"драйвер CH340 от WCH (CH341SER)", "the CH340 driver from WCH (CH341SER)"}},
    {"doctor_driver_ch341",
     {"драйвер CH341 от WCH (CH341SER)", "the CH341 driver from WCH (CH341SER)"}},
    {"doctor_driver_cp210x",
     {"драйвер CP210x VCP от Silicon Labs", "the CP210x VCP driver from Silicon Labs"}},
    {"doctor_driver_ftdi", {"драйвер VCP от FTDI", "the VCP driver from FTDI"}},
    {"doctor_driver_pl2303", {"драйвер PL2303 от Prolific", "the PL2303 driver from Prolific"}},
    {"doctor_driver_other", {"драйвер от производителя адаптера", "the adapter maker's driver"}},
    // The one sentence: the most likely cause and what to do.
    {"doctor_works",
     {"Кабель на {1} и устройство за ним отвечают: подключение работает.",
      "The cable on {1} and the device behind it answer: the connection works."}},
    {"doctor_garbled",
     {"Кабель на {1} отвечает, и за ним что-то отвечает, но искаженно: проверьте, что регулятор "
      "надежно подключен и включен, и попробуйте еще раз.",
      "The cable on {1} answers, and something behind it replies, but garbled: check that the "
      "controller is firmly connected and powered, and try again."}},
    {"doctor_cable_answers", {"Кабель отвечает на {1}.", "The cable answers on {1}."}},
    {"doctor_connect_device",
     {"Кабель на {1} отвечает, а устройство нет: подключите регулятор к кабелю, включите его "
      "питание и попробуйте еще раз.",
      "The cable on {1} answers, but no device does: connect the controller to the cable, power "
      "it, and try again."}},
    {"doctor_stop_grabber",
     {"{1} держит {2}, {3}: остановите ее командой {4} и попробуйте еще раз.",
      "{1} is held by {2}, {3}: stop it with {4}, then try again."}},
    {"doctor_close_holder",
     {"{1} занят: {2}. Закройте эту программу (или остановите ее командой `kill {3}`) и "
      "попробуйте еще раз.",
      "{1} is in use by {2}: close that program (or stop it with `kill {3}`), and try again."}},
    {"doctor_close_other",
     {"{1} занят другой программой (возможно, окном Kolva Prog Tool): закройте ее и попробуйте "
      "еще раз.",
      "{1} is in use by another program (perhaps the Kolva Prog Tool window): close it and try "
      "again."}},
    {"doctor_no_permission", {"У вас нет прав открыть {1}: ", "You lack permission to open {1}: "}},
    {"doctor_ask_admin",
     {"попросите администратора этого компьютера дать вам доступ к порту и попробуйте еще раз.",
      "ask whoever administers this computer for access to the port, and try again."}},
    {"doctor_relogin",
     {"вы состоите в группе {1}, но этот сеанс начался раньше, чем вы в нее вступили: выйдите из "
      "системы, войдите снова и попробуйте еще раз",
      "you are in the {1} group, but this login began before you joined it: log out and back in, "
      "and try again"}},
    {"doctor_join_group",
     {"добавьте себя в группу {1} (sudo usermod -aG {1} $USER), выйдите из системы, войдите снова "
      "и попробуйте еще раз",
      "add yourself to the {1} group (sudo usermod -aG {1} $USER), log out and back in, and try "
      "again"}},
    {"doctor_seat_access",
     {" (кроме того, этот рабочий стол дает порт тому, кто вошел в систему за экраном и "
      "клавиатурой самого компьютера)",
      " (this desktop also gives the port to whoever is logged in at the machine's own screen and "
      "keyboard)"}},
    {"doctor_adapter",
     {"USB-адаптер последовательного порта {1} ({2}:{3})", "A {1} USB serial adapter ({2}:{3})"}},
    {"doctor_adapter_grabbed",
     {"{1} подключен, но его забрала {2}, {3}: остановите ее командой {4}, затем подключите кабель "
      "заново.",
      "{1} is plugged in, but {2}, {3}, took it: stop it with {4}, then plug the cable in again."}},
    {"doctor_adapter_taken",
     {"{1} подключен, но его занял {2}: закройте эту программу, затем подключите кабель заново.",
      "{1} is plugged in, but {2} took it over: close that program, then plug the cable in "
      "again."}},
    {"doctor_install_driver",
     {"{1} подключен, но его не обслуживает ни один драйвер: установите {2}, затем подключите "
      "кабель заново.",
      "{1} is plugged in, but no driver serves it: install {2}, then plug the cable in again."}},
    {"doctor_load_driver",
     {"{1} подключен, но его не обслуживает ни один драйвер, поэтому последовательного порта у "
      "него нет: загрузите его драйвер (sudo modprobe {2}) или возьмите ядро, в котором он есть, "
      "затем подключите кабель заново (в Windows установите {3}).",
      "{1} is plugged in, but no driver serves it, so it has no serial port: load its driver (sudo "
      "modprobe {2}) or use a kernel that has it, then plug the cable in again (on Windows, "
      "install {3})."}},
    {"doctor_no_such_port",
     {"Последовательного порта {1} нет: подключите кабель или посмотрите, какие порты есть, "
      "командой `kolva-cli ports`.",
      "There is no serial port {1}: plug the cable in, or see `kolva-cli ports` for the ports "
      "there are."}},
    {"doctor_terminal_left",
     {"{1} — терминал, которым пользуется сеанс (возможно, ваш), а не кабель, поэтому он не "
      "тронут: какие последовательные порты есть, покажет `kolva-cli ports`.",
      "{1} is a terminal that a session is using (perhaps your own), not the cable, so it was "
      "left alone: see `kolva-cli ports` for the serial ports there are."}},
    {"doctor_cannot_open",
     {"{1} не открывается как последовательный порт{2}: какие порты есть, покажет "
      "`kolva-cli ports`.",
      "{1} cannot be opened as a serial port{2}: see `kolva-cli ports` for the ports there are."}},
    {"doctor_only_port",
     {"На {1}, единственном проверенном порту, кабель не ответил: подключите кабель и попробуйте "
      "еще раз.",
      "No cable answered on {1}, the only port searched: plug the cable in and try again."}},
    {"doctor_no_adapter",
     {", и USB-адаптер последовательного порта не подключен",
      ", and no USB serial adapter is plugged in"}},
    {"doctor_no_port_found",
     {"Последовательный порт не найден{1}: подключите кабель и попробуйте еще раз.",
      "No serial port was found{1}: plug the cable in and try again."}},
    {"doctor_none_answered",
     {"Кабель не ответил ни на одном из последовательных портов ({1}){2}: подключите кабель и "
      "попробуйте еще раз.",
      "No cable answered on any of the {1} serial ports{2}: plug the cable in and try again."}},
    // The known traps: brltty's udev rule, ModemManager probing a new port,
    // and an adapter Windows lists with a problem code.
    {"doctor_taken_by_rule",
     {"его забрал brltty по своему правилу udev {1}", "taken by brltty through its udev rule {1}"}},
    {"doctor_problem_line",
     {"Windows показывает его с кодом неполадки {1}", "Windows lists it with problem code {1}"}},
    {"doctor_disabled_line", {"отключен в диспетчере устройств", "disabled in Device Manager"}},
    {"doctor_adapter_brltty",
     {"{1} подключен, но brltty, служба брайлевских дисплеев, забирает адаптеры с такими "
      "идентификаторами по своему правилу udev {2}, поэтому порт исчезает сразу после появления: "
      "удалите brltty (`sudo apt remove brltty`) или заглушите его правило (`sudo ln -s /dev/null "
      "/etc/udev/rules.d/{2}`), затем подключите кабель заново.",
      "{1} is plugged in, but brltty, a braille display service, claims adapters with these ids "
      "through its udev rule {2}, so the port vanishes as soon as it appears: remove brltty (`sudo "
      "apt remove brltty`) or mask its rule (`sudo ln -s /dev/null /etc/udev/rules.d/{2}`), then "
      "plug the cable in again."}},
    {"doctor_adapter_disabled",
     {"{1} подключен, но отключен в диспетчере устройств: включите его там и попробуйте еще раз.",
      "{1} is plugged in, but it is disabled in Device Manager: enable it there, then try again."}},
    {"doctor_adapter_problem",
     {"{1} подключен, но Windows показывает его с кодом неполадки {2}, поэтому последовательного "
      "порта у него нет: установите {3}, затем подключите кабель заново.",
      "{1} is plugged in, but Windows lists it with problem code {2}, so it has no serial port: "
      "install {3}, then plug the cable in again."}},
    {"doctor_modemmanager_probing",
     {"{1} держит {2}, {3}, в первые секунды после их появления: попробуйте еще раз чуть позже, а "
      "чтобы она больше не трогала кабели программирования, установите правило udev из пакета "
      "Kolva Prog Tool (70-kolva-prog.rules), которое велит ModemManager оставить их в покое, и "
      "подключите кабель заново, или остановите ее командой {4}.",
      "{1} is held by {2}, {3}, in the first seconds after they appear: try again in a moment, "
      "and to keep it off programming cables for good, install the udev rule of the Kolva Prog "
      "Tool package (70-kolva-prog.rules), which tells ModemManager to leave them alone, and plug "
      "the cable in again, or stop it with {4}."}},
    {"doctor_modemmanager_ignores",
     {"{1} держит {2}, {3}, хотя запись порта в udev велит ей оставить порт в покое: остановите "
      "ее командой {4} и попробуйте еще раз.",
      "{1} is held by {2}, {3}, although the port's udev record tells it to leave the port alone: "
      "stop it with {4}, then try again."}},
    // ---- settings files ("Файл -> Сохранить", "Загрузить") and the box for
    // an upload cut short; {1}, {2}, ... stand for the values put in
    {"file_save_title", {"Сохранить настройки", "Save the settings"}},
    {"file_load_title", {"Загрузить настройки", "Load settings"}},
    {"file_type_settings", {"Файлы настроек", "Settings files"}},
    {"file_type_all", {"Все файлы", "All files"}},
    // The cutoff voltage's list has no caption of its own: its name in boxes.
    {"file_user_cutoff", {"Отсечка, В", "Cutoff, V"}},
    {"file_not_a_file", {"это не файл", "it is not a file"}},
    {"file_unreadable", {"его не удается прочитать", "it cannot be read"}},
    {"file_too_large",
     {"он слишком велик для файла настроек", "it is too large for a settings file"}},
    {"file_not_settings", {"в нем нет настроек устройства", "it holds no device settings"}},
    {"file_read_only", {"файл только для чтения", "the file is read-only"}},
    {"file_write_failed", {"запись не удалась", "the write failed"}},
    {"file_quoted", {"«{1}»", "\"{1}\""}},
    {"file_save_failed",
     {"Не удалось сохранить настройки в файл {1}: {2}.",
      "The settings could not be saved to the file {1}: {2}."}},
    {"file_save_not_read",
     {"Устройство не ответило при чтении настроек, файл {1} не записан.",
      "The device did not answer when its settings were read, so the file {1} was not written."}},
    {"file_not_settings_file",
     {"Файл {1} не является файлом настроек: {2}. Ничего не записано.",
      "The file {1} is not a settings file: {2}. Nothing was written."}},
    {"file_other_device",
     {"Файл {1} сохранен для устройства с кодом {2} ({3}), а подключено устройство с кодом {4} "
      "({5}). Ничего не записано.",
      "The file {1} was saved for the device with code {2} ({3}), but the device connected has "
      "code {4} ({5}). Nothing was written."}},
    {"file_nothing_differs",
     {"Все настройки из файла {1} уже совпадают с настройками устройства. Ничего не записано.",
      "The device already has every setting in the file {1}. Nothing was written."}},
    {"file_not_answered", {"нет ответа", "no answer"}},
    {"file_confirm_load",
     {"Отличаются от файла {1} (сейчас → в файле):",
      "These settings differ from the file {1} (now → in the file):"}},
    {"file_confirm_question",
     {"Записать эти настройки в устройство?", "Write these settings to the device?"}},
    {"file_device_changed",
     {"Устройство сменилось, пока выбирался файл. Ничего не записано.",
      "The device changed while the file was being chosen. Nothing was written."}},
    {"file_device_silent",
     {"Устройство не отвечает. Ничего не записано.",
      "The device does not answer. Nothing was written."}},
    {"file_kept_line", {"{1}: записано {2}, прочитано {3}", "{1}: written {2}, read back {3}"}},
    {"file_not_kept",
     {"Устройство сохранило не все настройки из файла:",
      "The device did not keep every setting from the file:"}},
    {"upload_cut_short",
     {"Обновление прошивки было прервано.\n\nПакет: {1} (версия {2})\nДошло до: проход {3} из 2",
      "A firmware update was cut short.\n\nPackage: {1} (version {2})\nReached: pass {3} of 2"}},
    {"upload_cut_short_block", {", блок {1}", ", block {1}"}},
    {"upload_cut_short_again",
     {"\nНачато: {1}\n\nЗапустите это же обновление еще раз.",
      "\nStarted: {1}\n\nRun the same update again."}},
    {"upload_cut_short_selected",
     {" Пакет выбран в списке версий: нажмите «Обновить».",
      " The package is selected in the version list: press \"Update\"."}},
    {"upload_cut_short_missing",
     {" Этого пакета с тем же образом нет в списке версий: выберите пакет сами.",
      " This package with the same image is not in the version list: choose a package yourself."}},
    // ---- the page in a browser: what it adds beside the window, and the one
    // sentence it shows where it cannot work
    {"web_choose_port", {"Выбрать порт кабеля…", "Choose the cable's port…"}},
    {"web_packages", {"Пакеты прошивки…", "Firmware packages…"}},
    {"web_choose_file", {"Выбрать файл…", "Choose a file…"}},
    {"web_ok", {"OK", "OK"}},
    {"web_yes", {"Да", "Yes"}},
    {"web_no", {"Нет", "No"}},
    {"web_cancel", {"Отмена", "Cancel"}},
    {"web_no_serial",
     {"Этот браузер не работает с последовательными портами: откройте страницу в Chrome, Edge "
      "или Opera на компьютере или установите программу на компьютер — пакет Debian "
      "(kolva-prog_ВЕРСИЯ_amd64.deb) или архив для Windows (kolva-prog-ВЕРСИЯ-win64.zip) у того, "
      "кто дал вам адрес этой страницы.",
      "This browser cannot use serial ports: open the page in Chrome, Edge or Opera on a "
      "computer, or install the program on the computer instead, the Debian package "
      "(kolva-prog_VERSION_amd64.deb) or the Windows zip (kolva-prog-VERSION-win64.zip), from "
      "whoever gave you this page's address."}},
    {"web_insecure",
     {"Браузер дает порты только страницам, открытым по https:// или с этого компьютера "
      "(http://localhost): откройте страницу по такому адресу.",
      "The browser gives serial ports only to pages served over https:// or from this computer "
      "(http://localhost): open the page at such an address."}},
    {"web_no_worker",
     {"Страница не смогла запустить свой фоновый поток: обновите страницу.",
      "The page could not start its background thread: reload the page."}},
    {"web_open_failed",
     {"Система не открывает порт кабеля: в Linux добавьте себя в группу dialout (sudo usermod "
      "-aG dialout $USER) или установите правило udev из пакета программы и войдите заново; если "
      "порт занят другой программой, закройте ее.",
      "The system will not open the cable's port: on Linux, add yourself to the dialout group "
      "(sudo usermod -aG dialout $USER) or install the udev rule from the program's package, and "
      "log in again; if another program holds the port, close it."}},
    {"web_port_busy",
     {"Порт кабеля уже открыт на другой вкладке или в другом окне: закройте его там.",
      "The cable's port is open in another tab or window: close it there."}},
    {"web_bridge_refused",
     {"Страница соединяется с мостом порта только на этом компьютере (ws://127.0.0.1:ПОРТ).",
      "The page connects to a port bridge on this computer only (ws://127.0.0.1:PORT)."}},
    {"web_no_pick",
     {"Порт не выбран: нажмите кнопку и выберите порт кабеля в списке браузера.",
      "No port was chosen: press the button and choose the cable's port in the browser's list."}},
    {"web_closed",
     {"Программа завершила работу: закройте эту вкладку браузера.",
      "The tool has ended: close this browser tab."}},
    {"web_bridge_in_use",
     {"Порт кабеля здесь — тестовый мост {1}, а не порт браузера.",
      "The cable's port here is the test bridge {1}, not the browser's port."}},
    {"web_bridge_absent",
     {"В этой сборке страницы нет тестового моста порта: откройте ее без ?bridge=.",
      "This build of the page has no test port bridge: open it without ?bridge=."}},
    // The connection report in a browser, which lists only the ports the user granted.
    {"doctor_no_such_port_granted",
     {"Порта {1} больше нет: подключите кабель и снова выберите его порт кнопкой «{2}».",
      "The port {1} is gone: plug the cable in and choose its port again with \"{2}\"."}},
    {"doctor_cannot_open_granted",
     {"{1} не открывается как последовательный порт{2}: если его держит другая программа или "
      "вкладка, закройте ее; в Linux добавьте себя в группу dialout (sudo usermod -aG dialout "
      "$USER) или установите правило udev из пакета программы и войдите заново; затем снова "
      "выберите порт кнопкой «{3}».",
      "{1} cannot be opened as a serial port{2}: if another program or tab holds it, close it "
      "there; on Linux, add yourself to the dialout group (sudo usermod -aG dialout $USER) or "
      "install the udev rule from the program's package, and log in again; then choose the port "
      "again with \"{3}\"."}},
    // ---- the page's storage: what it could not keep, and the packages kept in it
    {"web_no_storage",
     {"Браузер не дает странице хранилища: пакеты, настройки и журнал обновлений пропадут, "
      "когда страница закроется.",
      "The browser gives the page no storage: packages, settings and the update journal will "
      "be lost once the page is closed."}},
    {"web_set_aside",
     {"Сохраненные файлы повреждены и отложены в сторону, страница работает без них: {1}.",
      "These stored files are damaged and were set aside; the page works without them: {1}."}},
    {"web_not_kept",
     {"Браузер не сохранил {1}: его изменения пропадут, когда страница закроется.",
      "The browser did not keep {1}: its changes will be lost once the page is closed."}},
    {"web_not_kept_full",
     {"В хранилище браузера нет места для {1}: его изменения пропадут, когда страница закроется.",
      "The browser's storage has no room for {1}: its changes will be lost once the page is "
      "closed."}},
    {"web_not_added", {"Не добавлены:\n{1}", "Not added:\n{1}"}},
    {"web_skip_no_package", {"не пакет прошивки (*.upd)", "not a firmware package (*.upd)"}},
    {"web_skip_name", {"имя с «/» нельзя сохранить", "a name with \"/\" cannot be stored"}},
    {"web_skip_long_name",
     {"имя длиннее 255 байт в UTF-8", "the name is longer than 255 bytes in UTF-8"}},
    {"web_skip_large",
     {"больше 1 МиБ, пакет не может быть таким", "larger than 1 MiB, which no package is"}},
    {"web_skip_unreadable",
     {"папка или файл, который не читается", "a folder, or a file that cannot be read"}},
    {"web_remove_packages", {"Удалить пакеты…", "Remove packages…"}},
    {"web_remove_which",
     {"Отметьте пакеты, которые удалить из браузера:",
      "Tick the packages to remove from the browser:"}},
    {"web_remove", {"Удалить", "Remove"}},
    {"web_no_packages",
     {"В браузере нет пакетов прошивки.", "No firmware packages are kept in the browser."}},
    {"web_no_pick_linux",
     {"Порт не выбран: нажмите кнопку и выберите порт кабеля в списке браузера; если в списке нет "
      "ни одного порта, а кабель подключен, браузер может быть установлен как snap, который видит "
      "порты только с разрешения: выполните `sudo snap connect chromium:raw-usb` (с именем snap "
      "вашего браузера), перезапустите браузер и выберите порт снова.",
      "No port was chosen: press the button and choose the cable's port in the browser's list; if "
      "the list shows no port at all while the cable is plugged in, the browser may be installed "
      "as a snap, which sees ports only once allowed: run `sudo snap connect chromium:raw-usb` "
      "(with your browser's snap name), restart the browser and choose again."}},
});

// The row of `key`, kTexts.size() for none.
constexpr std::size_t find_text(std::string_view key) {
  std::size_t i = 0;
  while (i < kTexts.size() && kTexts[i].key != key) ++i;
  return i;
}

namespace texts_detail {

consteval std::size_t index_of(std::string_view key) {
  const std::size_t i = find_text(key);
  // Not a constant expression: a key without a row stops the build here.
  if (i == kTexts.size()) throw "no text has this key";
  return i;
}

consteval bool keys_unique() {
  for (std::size_t i = 0; i < kTexts.size(); ++i)
    if (find_text(kTexts[i].key) != i) return false;
  return true;
}
static_assert(keys_unique(), "two rows of kTexts have the same key");

// Every row words its text in every language: a row short of a column (its
// last words missing) or with an empty column stops the build here.
consteval bool rows_complete() {
  for (const TextRow& row : kTexts)
    for (const char* words : row.words)
      if (words == nullptr || words[0] == '\0') return false;
  return true;
}
static_assert(rows_complete(), "a row of kTexts lacks the words of a language");

}  // namespace texts_detail

// A row of kTexts, named by its key and checked when compiled.
class TextId {
 public:
  consteval TextId(const char* key) : index_(texts_detail::index_of(key)) {}  // NOLINT
  constexpr const TextRow& row() const { return kTexts[index_]; }

 private:
  std::size_t index_;
};

constexpr const char* text(TextId id, Language language) {
  return id.row().words[column(language)];
}

// A text by a key held in a table (the settings table's captions), which
// checks its keys with find_text when compiled.
constexpr const char* text_of_key(std::string_view key, Language language) {
  const std::size_t i = find_text(key);
  if (i == kTexts.size()) return "";
  return kTexts[i].words[column(language)];
}

// The text of `id` with {1}, {2}, ... replaced by `values`, in order.
std::string filled(TextId id, Language language, std::initializer_list<std::string_view> values);
std::string filled(TextId id, Language language, const std::vector<std::string>& values);

// The text of `id` with `values` put in, worded in whichever language asks.
Wording worded(TextId id, std::vector<std::string> values = {});

// The design's own wording of a text.
constexpr const char* russian(TextId id) {
  return text(id, Language::kRussian);
}

// The short name a settings file keeps for a language ("ru", "en", its code
// in kLanguages), and back; nothing for any other name.
std::string_view language_code(Language language);
std::optional<Language> language_of_code(std::string_view code);

// The language the user's interface asks for, from a locale name or a
// language list as the environment holds them ("ru_RU.UTF-8", "en_GB:en"):
// the catalogue's language of that code, English for any other language,
// nothing for none (empty, "C", "POSIX").
std::optional<Language> language_of_locale(std::string_view locale);

// The user's interface language from the environment, `variable` giving a
// variable's value: the locale for messages (LC_ALL, else LC_MESSAGES, else
// LANG), and under a locale that names a language the first entry of the
// list LANGUAGE, as gettext reads them. Nothing when no language is set or
// the locale is "C" or "POSIX": the window then speaks as designed.
std::optional<Language> language_of_environment(
    const std::function<std::optional<std::string>(const std::string&)>& variable);

// The running program's interface language (process_env_*.cpp): from the
// environment on POSIX systems, from the user's interface language on Windows.
std::optional<Language> user_interface_language();

}  // namespace kolva
