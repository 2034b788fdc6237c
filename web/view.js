// The window as a page: built once from the model's first state, then kept
// in line with each state the model reports. The user's clicks and picks go
// to the model by the control's name, with the revision of the state shown;
// the model decides whether they count. Drawing a state never sends anything:
// only the user's own actions are forwarded.


// How the model's boxes are shown (web/web_host.h).
export const BoxKind = Object.freeze({ kMessage: 0, kError: 1, kQuestion: 2, kOpenFile: 3 });

function el(tag, attributes = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (k === "class") e.className = v;
    else if (k === "text") e.textContent = v;
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c);
  return e;
}

function place(e, [left, top, width, height]) {
  e.style.left = `${left}px`;
  e.style.top = `${top}px`;
  if (width > 0) e.style.width = `${width}px`;
  if (height > 0) e.style.height = `${height}px`;
}

// The state shown, with what a new state changed put in place of it.
function merged(shown, changes) {
  const replace = (list, changed) => {
    if (changed.length === 0) return list;
    const byName = new Map(changed.map((x) => [x.name, x]));
    return list.map((x) => byName.get(x.name) ?? x);
  };
  return {
    ...changes,
    controls: replace(shown.controls, changes.controls),
    menu: replace(shown.menu, changes.menu),
  };
}

export class View {
  // `texts`: the catalogue ({ru: {...}, en: {...}}); `actions`: what the page
  // does beside forwarding (choosing a port, adding packages).
  constructor({ root, texts, actions }) {
    this.root = root;
    this.texts = texts;
    this.actions = actions;
    this.app = null;
    this.shown = null;
    this.controls = new Map(); // name -> element
    this.menuItems = new Map(); // name -> element
    this.menus = []; // {item, button, list}
    this.boxes = [];
    this.boxOpen = false;
    this.boxesShown = 0; // for the ids that tie a box's name and text to it
    this.ended = false; // the user left by "Exit": the window is gone
    this.bridge = null; // the test bridge's address, when the page's port is one
    this.notice = null; // the key of the sentence under the window, or null
    this.redrawing = false; // the state drawn last failed, and the whole is asked for
    // The user's picks: how many went to the model, how many it has handled
    // (as of the state drawn), and for each list the number of its last one.
    this.picksSent = 0;
    this.picksHandled = 0;
    this.lastPick = new Map();
    this.listening = false;
  }

  text(key) {
    const language = this.shown?.language ?? "ru";
    return this.texts[language]?.[key] ?? this.texts.ru[key] ?? key;
  }

  attach(app) {
    this.app = app;
    this.wake();
  }

  // Draws the model's new state, if there is one, and says whether there
  // was: the whole state the first time and after a switch of language, else
  // what differs from the state shown.
  wake() {
    if (!this.app || this.ended) return false;
    const before = this.shown;
    try {
      // Counted first: the state taken after it holds what those picks did.
      const handled = this.app.picksHandled();
      const json = this.app.takeState();
      if (!json) return false;
      this.picksHandled = handled;
      const state = JSON.parse(json);
      if (!this.shown) this.build(state);
      this.apply(state);
    } catch (error) {
      // That state is lost, not the page: the next is drawn whole, and at
      // once unless the whole state is what failed.
      console.error(error);
      this.shown = before;
      this.app.redrawWhole(!this.redrawing);
      this.redrawing = true;
      return false;
    }
    this.redrawing = false;
    // When the window first became usable, for the benchmark.
    this.firstDrawnAt ??= performance.now();
    return true;
  }

  // ---- building --------------------------------------------------------

  build(state) {
    this.root.replaceChildren();
    this.controls.clear();
    this.menuItems.clear();
    this.menus = [];
    this.window = el("div", { class: "window", role: "application" });
    this.title = el("div", { class: "title-text" });
    const titlebar = el("div", { class: "titlebar" }, el("img", { src: "pictures/icon.png", alt: "", class: "title-icon" }), this.title);
    this.menubar = el("div", { class: "menubar", role: "menubar" });
    this.client = el("div", { class: "client" });
    this.window.append(titlebar, this.menubar, this.client);
    this.noticeLine = el("p", { class: "notice", role: "status", "aria-live": "polite" });
    this.root.append(this.window, this.noticeLine);
    if (this.bridge) {
      this.bridgeLine = el("p", { class: "bridge-sign", role: "note" });
      this.root.append(this.bridgeLine);
    }

    const panels = new Map();
    for (const c of state.controls.filter((c) => c.kind === "panel")) {
      const e = el("div", { class: "panel", id: c.name });
      if (c.colour) {
        e.style.background = `rgb(${c.colour.join(",")})`;
        e.classList.add("coloured");
      }
      place(e, c.geometry);
      this.client.append(e);
      panels.set(c.name, e);
      this.controls.set(c.name, e);
    }
    for (const c of state.controls.filter((c) => c.kind !== "panel")) {
      const e = this.buildControl(c);
      place(e, c.geometry);
      e.id = c.name;
      (panels.get(c.parent) ?? this.client).append(e);
      this.controls.set(c.name, e);
    }
    // The version list follows the update button in the keyboard's order.
    const update = this.controls.get("fw_but_upd");
    update.after(this.controls.get("fw_lst_av_vers"));

    // Beside the design: on the splash, the button that opens the browser's port chooser.
    this.chooseButton = el("button", { class: "choose-port", type: "button" });
    this.chooseButton.addEventListener("click", () => this.actions.choosePort());
    panels.get("pan_splash").append(this.chooseButton);

    this.buildMenu(state);
  }

  buildControl(c) {
    switch (c.kind) {
      case "image": {
        const e = el("img", { class: "image", src: `pictures/${c.picture}`, alt: "" });
        return e;
      }
      case "label": {
        const e = el("div", { class: "label" });
        if (c.bold) e.classList.add("bold");
        if (c.underline) e.classList.add("underline");
        if (c.geometry[3] === 0) e.classList.add("autosize");
        if (c.parent !== "pan_status") e.classList.add("on-red");
        if (c.link) {
          e.classList.add("link");
          e.setAttribute("role", "link");
          e.tabIndex = 0;
          e.addEventListener("click", () => this.click(c.name));
          e.addEventListener("keydown", (event) => {
            if (event.key === "Enter") this.click(c.name);
          });
        }
        return e;
      }
      case "combo":
      case "list": {
        const e = el("select", { class: c.kind });
        if (c.kind === "list") e.size = 4;
        e.addEventListener("change", () => this.pick(c.name, e.selectedIndex));
        return e;
      }
      case "button": {
        const e = el("button", { class: "button", type: "button" });
        e.addEventListener("click", () => this.click(c.name));
        return e;
      }
      case "progress": {
        const e = el("div", { class: "progress", role: "progressbar" }, el("div", { class: "fill" }));
        return e;
      }
    }
    return el("div");
  }

  buildMenu(state) {
    let current = null;
    const items = [...state.menu];
    // Beside the design, after the file menu's own items: the packages of this browser.
    const lastOfFile = items.findLastIndex((m) => m.parent === "N1");
    items.splice(lastOfFile + 1, 0,
      { name: "web_separator", caption: "-", parent: "N1", enabled: true, web: true },
      { name: "web_packages", caption: "", parent: "N1", enabled: true, web: true },
      { name: "web_remove_packages", caption: "", parent: "N1", enabled: true, web: true });
    // An item that others open under, inside a menu (the languages under
    // "Language / Язык"), is drawn as the caption of its group of choices.
    const opening = new Set(items.map((m) => m.parent));
    const groups = new Map(); // name -> {menu, list}
    for (const m of items) {
      if (!m.parent) {
        const button = el("button", { id: `menu-${m.name}`, class: "menu-title", type: "button", role: "menuitem", "aria-haspopup": "true", "aria-expanded": "false", tabindex: "-1" });
        const list = el("div", { class: "menu", role: "menu" });
        list.hidden = true;
        const wrap = el("div", { class: "menu-wrap" }, button, list);
        this.menubar.append(wrap);
        current = { item: m.name, button, list };
        this.menus.push(current);
        this.menuItems.set(m.name, button);
        const menu = current;
        button.addEventListener("click", () => (menu.list.hidden ? this.openMenu(menu, false) : this.closeMenus()));
        button.addEventListener("mouseenter", () => {
          if (this.openedMenu && this.openedMenu !== menu) this.openMenu(menu, false);
        });
        button.addEventListener("keydown", (event) => this.menuTitleKey(event, menu));
        continue;
      }
      const group = groups.get(m.parent);
      const menu = group?.menu ?? this.menus.find((x) => x.item === m.parent);
      if (m.caption === "-") {
        menu.list.append(el("div", { class: "separator", role: "separator" }));
        continue;
      }
      if (opening.has(m.name)) {
        const heading = el("div", { id: `menu-${m.name}`, class: "menu-heading" });
        const list = el("div", { class: "menu-group", role: "group", "aria-labelledby": heading.id });
        menu.list.append(heading, list);
        groups.set(m.name, { menu, list });
        this.menuItems.set(m.name, heading);
        continue;
      }
      const role = m.checkable ? "menuitemradio" : "menuitem";
      const item = el("button", { id: `menu-${m.name}`, class: "menu-item", type: "button", role, tabindex: "-1" });
      item.addEventListener("click", () => this.menuChosen(m));
      item.addEventListener("keydown", (event) => this.menuItemKey(event, menu));
      (group?.list ?? menu.list).append(item);
      this.menuItems.set(m.name, item);
    }
    if (!this.listening) this.listenToDocument();
  }

  // Once, however often the window is built.
  listenToDocument() {
    this.listening = true;
    document.addEventListener("mousedown", (event) => {
      if (this.openedMenu && !this.menubar.contains(event.target)) this.closeMenus();
    });
    // F10 or Alt alone takes the keyboard to the menu bar, as on the desktop.
    let altAlone = false;
    document.addEventListener("keydown", (event) => {
      altAlone = event.key === "Alt";
      if (event.key === "F10") {
        event.preventDefault();
        this.focusMenuBar();
      }
    });
    document.addEventListener("keyup", (event) => {
      if (event.key === "Alt" && altAlone) {
        event.preventDefault();
        this.focusMenuBar();
      }
      altAlone = false;
    });
  }

  focusMenuBar() {
    if (this.menubar.contains(document.activeElement)) {
      this.closeMenus(true);
      return;
    }
    this.returnFocus = document.activeElement;
    this.menus[0].button.focus();
  }

  openMenu(menu, focusFirst) {
    this.closeMenus(false);
    menu.list.hidden = false;
    menu.button.setAttribute("aria-expanded", "true");
    menu.button.classList.add("open");
    this.openedMenu = menu;
    if (!this.menubar.contains(document.activeElement)) this.returnFocus = document.activeElement;
    if (focusFirst) this.enabledItems(menu)[0]?.focus();
    else menu.button.focus();
  }

  closeMenus(restoreFocus = false) {
    for (const m of this.menus) {
      m.list.hidden = true;
      m.button.setAttribute("aria-expanded", "false");
      m.button.classList.remove("open");
    }
    this.openedMenu = null;
    if (restoreFocus) {
      const back = this.returnFocus;
      this.returnFocus = null;
      if (back && back !== document.body && back.isConnected) back.focus();
      else document.activeElement?.blur();
    }
  }

  enabledItems(menu) {
    return [...menu.list.querySelectorAll(".menu-item")];
  }

  menuTitleKey(event, menu) {
    const i = this.menus.indexOf(menu);
    const step = (d) => this.menus[(i + d + this.menus.length) % this.menus.length];
    switch (event.key) {
      case "ArrowRight":
        event.preventDefault();
        if (this.openedMenu) this.openMenu(step(1), true);
        else step(1).button.focus();
        break;
      case "ArrowLeft":
        event.preventDefault();
        if (this.openedMenu) this.openMenu(step(-1), true);
        else step(-1).button.focus();
        break;
      case "ArrowDown":
      case "Enter":
      case " ":
        event.preventDefault();
        this.openMenu(menu, true);
        break;
      case "Escape":
        event.preventDefault();
        this.closeMenus(true);
        break;
    }
  }

  menuItemKey(event, menu) {
    const items = this.enabledItems(menu);
    const i = items.indexOf(event.target);
    const i_menu = this.menus.indexOf(menu);
    switch (event.key) {
      case "ArrowDown":
        event.preventDefault();
        items[(i + 1) % items.length].focus();
        break;
      case "ArrowUp":
        event.preventDefault();
        items[(i - 1 + items.length) % items.length].focus();
        break;
      case "ArrowRight":
        event.preventDefault();
        this.openMenu(this.menus[(i_menu + 1) % this.menus.length], true);
        break;
      case "ArrowLeft":
        event.preventDefault();
        this.openMenu(this.menus[(i_menu - 1 + this.menus.length) % this.menus.length], true);
        break;
      case "Escape":
        event.preventDefault();
        this.closeMenus(false);
        menu.button.focus();
        break;
      case "Tab":
        this.closeMenus(true);
        break;
    }
  }

  menuChosen(m) {
    const item = this.menuItems.get(m.name);
    if (item?.getAttribute("aria-disabled") === "true") return;
    this.closeMenus(true);
    if (m.name === "web_remove_packages") this.actions.removePackages();
    else if (m.web) this.actions.addPackages();
    else this.click(m.name);
  }

  // ---- drawing a state ---------------------------------------------------

  apply(state) {
    const before = this.shown;
    this.shown = state.whole ? state : merged(before, state);
    if (state.whole || state.caption !== before.caption) {
      document.title = state.caption;
      this.title.textContent = state.caption;
      this.window.setAttribute("aria-label", state.caption);
    }
    for (const c of state.controls) this.applyControl(c, this.controls.get(c.name));
    // A list the user picked in shows the pick until the model has handled
    // it; then the model's value, which need not be among the changes (the
    // device did not keep the pick), so every list is set again.
    for (const c of this.shown.controls) {
      const e = this.controls.get(c.name);
      if ((c.kind === "combo" || c.kind === "list") && e && !this.picking(c.name) && e.selectedIndex !== c.index)
        e.selectedIndex = c.index;
    }
    for (const m of state.menu) this.applyMenuItem(m, this.menuItems.get(m.name));
    if (state.whole) {
      document.documentElement.lang = state.language;
      this.applyMenuItem({ caption: this.text("web_packages"), enabled: true }, this.menuItems.get("web_packages"));
      this.applyMenuItem({ caption: this.text("web_remove_packages"), enabled: true }, this.menuItems.get("web_remove_packages"));
      this.chooseButton.textContent = this.text("web_choose_port");
      if (this.bridgeLine) this.bridgeLine.textContent = this.text("web_bridge_in_use").replace("{1}", this.bridge);
    }
    this.refreshSplash();
  }

  applyControl(c, e) {
    if (!e) return;
    e.hidden = !c.visible;
    if ("disabled" in e) e.disabled = !c.enabled;
    else e.classList.toggle("disabled", !c.enabled);
    switch (c.kind) {
      case "label":
        if (e.textContent !== c.caption) e.textContent = c.caption;
        break;
      case "button":
        if (e.textContent !== c.caption) e.textContent = c.caption;
        break;
      case "combo":
      case "list": {
        const same = e.options.length === c.items.length && c.items.every((t, i) => e.options[i].text === t);
        // Which entry is selected is set for every list at once, in apply().
        if (!same) e.replaceChildren(...c.items.map((t) => el("option", { text: t })));
        this.applyHints(e, c.hints);
        if (c.label) e.setAttribute("aria-label", c.label);
        break;
      }
      case "image":
        // The lamps say the connection state; the pictures say nothing.
        if (e.alt !== (c.accessibleName ?? "")) e.alt = c.accessibleName ?? "";
        break;
      case "progress": {
        if (c.accessibleName) e.setAttribute("aria-label", c.accessibleName);
        const span = Math.max(1, c.max - c.min);
        e.firstChild.style.width = `${(100 * (c.position - c.min)) / span}%`;
        e.setAttribute("aria-valuemin", c.min);
        e.setAttribute("aria-valuemax", c.max);
        e.setAttribute("aria-valuenow", c.position);
        break;
      }
    }
  }

  // What each entry of a list is beyond its text (the file a version comes
  // from), shown when the pointer rests on it.
  applyHints(e, hints = []) {
    [...e.options].forEach((option, i) => {
      const hint = hints[i] ?? "";
      if (option.title !== hint) option.title = hint;
    });
  }

  // Which packages to remove: the names ticked, or null when the user cancelled.
  chooseToRemove(names) {
    return new Promise((resolve) => {
      const dialog = el("dialog", { class: "box remove-packages", "aria-label": this.text("web_remove_packages") });
      const heading = el("div", { class: "titlebar" }, el("div", { class: "title-text", text: this.shown?.caption ?? "" }));
      const list = el("div", { class: "box-list" });
      const boxes = names.map((name) => {
        const box = el("input", { type: "checkbox" });
        box.value = name;
        list.append(el("label", { class: "box-choice" }, box, name));
        return box;
      });
      const buttons = el("div", { class: "box-buttons" });
      const finish = (chosen) => {
        dialog.close();
        dialog.remove();
        resolve(chosen);
      };
      const remove = el("button", { type: "button", class: "button", text: this.text("web_remove") });
      remove.addEventListener("click", () => finish(boxes.filter((b) => b.checked).map((b) => b.value)));
      const cancel = el("button", { type: "button", class: "button", text: this.text("web_cancel") });
      cancel.addEventListener("click", () => finish(null));
      buttons.append(remove, cancel);
      dialog.addEventListener("cancel", (event) => {
        event.preventDefault();
        finish(null);
      });
      dialog.append(heading, el("div", { class: "box-text", text: this.text("web_remove_which") }), list, buttons);
      document.body.append(dialog);
      dialog.showModal();
      boxes[0]?.focus();
    });
  }

  applyMenuItem(m, e) {
    if (!e) return;
    if (e.textContent !== m.caption) e.textContent = m.caption;
    e.setAttribute("aria-disabled", m.enabled ? "false" : "true");
    e.classList.toggle("disabled", !m.enabled);
    if (m.checkable) e.setAttribute("aria-checked", m.checked ? "true" : "false");
  }

  // The port chooser's button, while the splash shows and no cable is open
  // (the red lamp); the sentence under the window says why, where there is one.
  refreshSplash() {
    if (!this.shown) return;
    const visible = (name) => this.shown.controls.find((c) => c.name === name)?.visible;
    const noCable = visible("pan_splash") && visible("led_red");
    if (this.chooseButton.hidden !== !noCable) this.chooseButton.hidden = !noCable;
    const key = noCable ? this.notice : null;
    const sentence = key ? this.text(key) : "";
    if (this.noticeLine.textContent !== sentence) this.noticeLine.textContent = sentence;
    this.noticeLine.hidden = !key;
  }

  // The sentence under the window (a text key), or null for none.
  setNotice(key) {
    this.notice = key;
    this.refreshSplash();
  }

  // The page's port is the tests' bridge at `address`: said under the window
  // for as long as it is, so that no one takes such a page for the real one.
  showBridge(address) {
    this.bridge = address;
  }

  // "Exit" where the browser will not close the tab (one the user opened):
  // the window gives way to the sentence that says what is left to do.
  end() {
    this.ended = true;
    this.closeMenus(false);
    const sentence = el("p", { class: "cannot ended", role: "status", text: this.text("web_closed") });
    this.root.replaceChildren(sentence);
  }

  // ---- the user's actions ------------------------------------------------

  // Each action goes with the revision of the latest state, drawn first: the
  // page draws at most ten times a second, and a state that waits is one the
  // user would have seen had it been drawn at once.
  click(name) {
    if (!this.app) return;
    this.wake();
    this.app.clicks(name, this.shown ? this.shown.revision : -1);
  }

  pick(name, index) {
    if (!this.app) return;
    this.lastPick.set(name, ++this.picksSent);
    this.wake();
    this.app.picks(name, index, this.shown ? this.shown.revision : -1);
  }

  // Whether the model has yet to handle the user's last pick in list `name`.
  picking(name) {
    return (this.lastPick.get(name) ?? 0) > this.picksHandled;
  }

  // ---- boxes ---------------------------------------------------------------

  // A box of the model's: shown one at a time, in order; its answer goes back by number.
  box(id, kind, text) {
    this.boxes.push({ id, kind, text });
    this.nextBox();
  }

  nextBox() {
    if (this.boxOpen || this.boxes.length === 0) return;
    const { id, kind, text } = this.boxes.shift();
    // After "Exit" nothing is shown: a question is answered no, as by Escape.
    if (this.ended) {
      if (kind === BoxKind.kOpenFile) this.app?.fileChosen(id, "");
      else if (id !== 0) this.app?.answer(id, kind !== BoxKind.kQuestion);
      this.nextBox();
      return;
    }
    this.boxOpen = true;
    const done = () => {
      this.boxOpen = false;
      this.nextBox();
    };
    if (kind === BoxKind.kOpenFile) {
      this.actions.openFile(text).then((path) => {
        this.app?.fileChosen(id, path ?? "");
        done();
      });
      return;
    }
    // Named by its title bar and described by its text, which a screen reader reads as it opens.
    const boxId = `box-${id}-${++this.boxesShown}`;
    const dialog = el("dialog", { class: "box", "aria-labelledby": `${boxId}-title`, "aria-describedby": `${boxId}-text` });
    const heading = el("div", { class: "titlebar" }, el("div", { class: "title-text", id: `${boxId}-title`, text: this.shown?.caption ?? "" }));
    const body = el("div", { class: "box-text", id: `${boxId}-text`, text });
    const buttons = el("div", { class: "box-buttons" });
    const finish = (yes) => {
      dialog.close();
      dialog.remove();
      if (id !== 0) this.app?.answer(id, yes);
      done();
    };
    const button = (key, yes) => {
      const b = el("button", { type: "button", class: "button", text: this.text(key) });
      b.addEventListener("click", () => finish(yes));
      buttons.append(b);
      return b;
    };
    let first;
    if (kind === BoxKind.kQuestion) {
      first = button("web_yes", true);
      button("web_no", false);
    } else {
      first = button("web_ok", true);
    }
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      finish(kind !== BoxKind.kQuestion);
    });
    dialog.append(heading, body, buttons);
    // Beside the window, not in it: building the window anew clears its root.
    document.body.append(dialog);
    dialog.showModal();
    first.focus();
  }
}
