// Start-up, the last module: the platform's words and runnable kinds, what
// the program knew when it started, every listener, and the first state.
(function (page) {
  'use strict';

  var ui = page.ui;
  var state = page.state;
  var textOf = page.textOf;
  var isObject = page.isObject;
  var show = page.show;
  var hide = page.hide;
  var normalizeExt = page.normalizeExt;
  var setStatus = page.setStatus;
  var fitStatusTooltip = page.fitStatusTooltip;
  var byId = page.byId;
  var RUNNABLE_EXTS = page.RUNNABLE_EXTS;
  var KIND_LABELS = page.KIND_LABELS;

  // The platform's runnable kinds (the same document the opener is built
  // with), and its words, which replace those of the elements they name.
  var PLATFORM = readPlatform();
  Object.keys(PLATFORM.runnable).forEach(function (ext) {
    var e = normalizeExt(ext);
    if (RUNNABLE_EXTS.indexOf(e) < 0) RUNNABLE_EXTS.push(e);
    KIND_LABELS[e] = textOf(PLATFORM.runnable[ext]);
  });
  Object.keys(PLATFORM.words).forEach(function (id) {
    var el = byId(id);
    if (el) el.textContent = textOf(PLATFORM.words[id]);
  });

  // What the program knew when it started: its build stamp and the desktop
  // folders its search walks (percent-encoded, as results are).
  var ABOUT_FOLDERS_SHOWN = 8;
  showStartupFacts(readJsonElement('tarvStartup'));

  function showStartupFacts(facts) {
    var version = facts.version;
    if ((typeof version === 'string' || typeof version === 'number') && textOf(version).trim()) {
      var versionEl = byId('aboutVersion');
      versionEl.textContent = '版本 ' + textOf(version).trim();
      show(versionEl);
    }
    if (Array.isArray(facts.desktops)) {
      var folders = facts.desktops
        .filter(function (d) { return typeof d === 'string'; })
        .map(page.decodePath)
        .filter(Boolean);
      byId('aboutSearchRoots').textContent = searchedFoldersText(folders);
    }
  }

  function searchedFoldersText(folders) {
    var lead = '输入关键字后点击“搜索”或按 Enter，会自动搜索';
    if (folders.length === 0) return lead + '各用户的桌面文件夹（程序启动时没有找到任何桌面文件夹）。';
    var named = folders.slice(0, ABOUT_FOLDERS_SHOWN).join('、');
    var rest = folders.length > ABOUT_FOLDERS_SHOWN ? ' 等 ' + folders.length + ' 个' : '';
    return lead + '这些桌面文件夹：' + named + rest + '。';
  }

  function readPlatform() {
    var value = readJsonElement('tarvPlatform');
    return {
      runnable: isObject(value.runnable) ? value.runnable : {},
      words: isObject(value.words) ? value.words : {}
    };
  }

  // The object in a JSON element of the page; an empty one when it is
  // missing or holds anything else.
  function readJsonElement(id) {
    var el = byId(id);
    var value = {};
    try {
      value = JSON.parse(el ? el.textContent : '{}');
    } catch (e) {
      value = {};
    }
    return isObject(value) ? value : {};
  }

  // ---- wiring ------------------------------------------------------------

  ui.input.addEventListener('input', page.onInput);
  ui.input.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter') return;
    // Enter that confirms an input method's composition is not a search.
    if (e.isComposing) return;
    e.preventDefault();
    page.executeSearch();
  });
  ui.input.addEventListener('keydown', page.onSearchKey);
  ui.searchBtn.addEventListener('click', page.executeSearch);
  ui.moreBtn.addEventListener('click', function (e) {
    // A click from the keyboard (Enter or Space) counts no mouse presses.
    // (A mouse click forgets a keyboard one whose page never came.)
    state.focusAfterMore = e.detail === 0 ? state.items.length : -1;
    page.loadPage(false);
  });
  ui.runSelectedBtn.addEventListener('click', page.runSelected);

  ui.modalCancel.addEventListener('click', function () {
    hide(ui.scopeModal);
    setStatus('已取消扩展搜索。');
  });
  ui.modalConfirm.addEventListener('click', function () {
    hide(ui.scopeModal);
    page.startSearch('system');
  });
  ui.searchSystemBtn.addEventListener('click', function () {
    page.startSearch('system');
  });

  ui.updateBtn.addEventListener('click', page.checkForUpdate);
  ui.updateModalNo.addEventListener('click', function () { hide(ui.updateModal); });
  ui.updateModalYes.addEventListener('click', page.openUpdateDownload);
  ui.noticeModalOk.addEventListener('click', function () { hide(ui.noticeModal); });

  ui.aboutBtn.addEventListener('click', function () {
    show(ui.aboutMask);
    page.followIndexState();
  });
  ui.aboutCloseBtn.addEventListener('click', function () { hide(ui.aboutMask); });
  ui.contactBtn.addEventListener('click', function () { page.callQuietly('openContact'); });
  ui.themeBtn.addEventListener('click', page.toggleTheme);
  ui.hideBtn.addEventListener('click', function () { page.callQuietly('hideToTray'); });
  ui.closeBtn.addEventListener('click', function () { page.callQuietly('closeApp'); });
  ui.quitBtn.addEventListener('click', function () { page.callQuietly('closeApp'); });

  ui.cards.addEventListener('keydown', page.onCardKey);
  ui.cards.addEventListener('focusin', page.onCardFocusIn);
  ui.cards.addEventListener('focusout', page.onCardFocusOut);
  document.addEventListener('keydown', page.noteInput, true);
  document.addEventListener('pointerdown', page.noteInput, true);
  ui.cards.addEventListener('contextmenu', function (e) {
    var card = page.cardOf(e.target);
    if (!card) return;
    e.preventDefault();
    // The Menu key may also send this after its own keydown opened the menu.
    if (state.menuCard === card && e.button !== 2) return;
    card.focus({ preventScroll: true });
    page.openCardMenu(card, e.button === 2 ? { x: e.clientX, y: e.clientY } : null);
  });
  ui.cards.addEventListener('scroll', function () { page.closeCardMenu(false); });
  ui.cardMenu.addEventListener('keydown', page.onMenuKey);
  ui.cardMenu.addEventListener('mousemove', page.onMenuPointer);
  ui.cardMenu.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  ui.cardMenuOpen.addEventListener('click', function () { page.chooseFromMenu('open'); });
  ui.cardMenuFolder.addEventListener('click', function () { page.chooseFromMenu('folder'); });
  ui.cardMenuCopy.addEventListener('click', function () { page.chooseFromMenu('copy'); });
  document.addEventListener('mousedown', function (e) {
    if (state.menuCard && !ui.cardMenu.contains(e.target)) page.closeCardMenu(false);
  }, true);
  window.addEventListener('blur', function () { page.closeCardMenu(false); });
  window.addEventListener('resize', function () {
    page.closeCardMenu(false);
    fitStatusTooltip();
  });
  document.addEventListener('keydown', page.onDialogKey, true);
  document.addEventListener('keydown', page.onPageKey);
  page.watchDialogs();

  // A window brought to the front (a keyboard shortcut, a second start)
  // takes typing at once: the search box gets the focus when nothing else
  // on the page holds it.
  window.addEventListener('focus', function () {
    var active = document.activeElement;
    if (!active || active === document.body || active === document.documentElement) ui.input.focus();
  });

  page.applyTheme(page.getInitialTheme());
  page.resetToInitial();
  ui.input.focus();
}(window.TarvPage));
