(function () {
  'use strict';

  // Every text that comes from the program or from disk is written with
  // textContent or an attribute setter, never parsed as markup.

  var PAGE_SIZE = 200;
  // Filled from the platform element: the runnable kinds the opener runs.
  var RUNNABLE_EXTS = [];
  var THEME_KEY = 'tarv-search-theme';

  var TEXT_IDLE = '请输入关键字后点击“搜索”或按 Enter。';
  var TEXT_TYPED = '按 Enter 或点击“搜索”开始。';
  var TEXT_SEARCH_FAILED = '搜索失败，请稍后重试。';
  var TEXT_UPDATE_FAILED = '检查更新失败。';
  var TEXT_NOTICE = '请下载安装程序，关闭当前程序，运行安装程序。';
  var TEXT_BROWSER_FAILED = '无法打开默认浏览器，请手动访问下载地址和官网。';
  var TEXT_MORE = '更多（再展示 200 个）';
  var TEXT_RUN_SELECTED = '一键运行已选蓝色文件';

  var KIND_LABELS = {
    '.exe': '程序',
    '.lnk': '快捷方式',
    '.bat': '脚本', '.cmd': '脚本', '.com': '脚本', '.ps1': '脚本',
    '.msi': '安装包',
    '.png': '图片', '.jpg': '图片', '.jpeg': '图片', '.bmp': '图片',
    '.gif': '图片', '.webp': '图片', '.ico': '图片', '.svg': '图片',
    '.md': '文档', '.txt': '文档',
    '.pdf': 'PDF',
    '.doc': 'Word', '.docx': 'Word',
    '.xls': 'Excel', '.xlsx': 'Excel',
    '.ppt': 'PPT', '.pptx': 'PPT',
    '.json': '数据', '.yaml': '数据', '.yml': '数据', '.xml': '数据', '.csv': '数据', '.ini': '数据',
    '.mp3': '音频', '.wav': '音频', '.flac': '音频', '.aac': '音频', '.ogg': '音频',
    '.mp4': '视频', '.mkv': '视频', '.avi': '视频', '.mov': '视频', '.wmv': '视频', '.webm': '视频',
    '.zip': '压缩包', '.7z': '压缩包', '.rar': '压缩包', '.tar': '压缩包', '.gz': '压缩包'
  };

  function byId(id) { return document.getElementById(id); }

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
        .map(decodePath)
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

  var ui = {
    input: byId('searchInput'),
    searchBtn: byId('searchBtn'),
    resultPanel: byId('resultPanel'),
    statusText: byId('statusText'),
    cards: byId('cards'),
    moreBtn: byId('moreBtn'),
    runSelectedBtn: byId('runSelectedBtn'),
    closeActions: byId('closeActions'),
    quitBtn: byId('quitBtn'),
    aboutBtn: byId('aboutBtn'),
    updateBtn: byId('updateBtn'),
    themeBtn: byId('themeBtn'),
    hideBtn: byId('hideBtn'),
    closeBtn: byId('closeBtn'),
    scopeModal: byId('scopeModal'),
    modalCancel: byId('modalCancel'),
    modalConfirm: byId('modalConfirm'),
    updateModal: byId('updateModal'),
    updateModalText: byId('updateModalText'),
    updateModalNo: byId('updateModalNo'),
    updateModalYes: byId('updateModalYes'),
    noticeModal: byId('noticeModal'),
    noticeModalText: byId('noticeModalText'),
    noticeModalOk: byId('noticeModalOk'),
    aboutMask: byId('aboutMask'),
    aboutCloseBtn: byId('aboutCloseBtn'),
    contactBtn: byId('contactBtn'),
    cardMenu: byId('cardMenu'),
    cardMenuOpen: byId('cardMenuOpen'),
    cardMenuFolder: byId('cardMenuFolder'),
    cardMenuCopy: byId('cardMenuCopy')
  };

  var state = {
    query: '',
    // The query of the current search generation. Further pages and polls
    // ask for this one, so text typed after a search (without a new Enter)
    // never mixes another query's results into the cards already shown.
    searchQuery: '',
    scope: 'desktop',
    items: [],
    selected: new Set(),
    renderGeneration: 0,
    // The previous search's cards are still on screen (see startSearch).
    cardsStale: false,
    offset: 0,
    total: 0,
    hasMore: false,
    loading: false,
    token: 0,
    updateInfo: null
  };

  var updateBusy = false;

  // ---- helpers -----------------------------------------------------------

  function textOf(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function isObject(value) {
    return value !== null && typeof value === 'object';
  }

  function show(el) { el.classList.remove('hidden'); }
  function hide(el) { el.classList.add('hidden'); }

  function normalizeExt(ext) {
    var text = textOf(ext).trim().toLowerCase();
    if (!text) return '';
    return text.charAt(0) === '.' ? text : '.' + text;
  }

  function basenameFromPath(path) {
    var text = textOf(path).replace(/\\/g, '/');
    var slash = text.lastIndexOf('/');
    return slash < 0 ? text : text.slice(slash + 1);
  }

  function extFromPath(path) {
    var base = basenameFromPath(path);
    var dot = base.lastIndexOf('.');
    if (dot <= 0 || dot === base.length - 1) return '';
    return normalizeExt(base.slice(dot));
  }

  function isRunnablePath(path) {
    return RUNNABLE_EXTS.indexOf(extFromPath(path)) >= 0;
  }

  function iconFromExt(ext) {
    var e = normalizeExt(ext);
    if (!e) return '文件';
    if (Object.prototype.hasOwnProperty.call(KIND_LABELS, e)) return KIND_LABELS[e];
    return e.slice(1).toUpperCase();
  }

  function decodePath(encoded) {
    var text = textOf(encoded);
    if (!text) return '';
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return decodeLoosely(text);
    }
  }

  // A name on disk may hold bytes that are no UTF-8. Its escapes then read
  // with U+FFFD in place of those bytes, so that the name stays readable
  // (the encoded text remains the item's key, and what the program opens).
  // Text that is not percent-encoding at all is shown as it is.
  function decodeLoosely(text) {
    if (/%(?![0-9A-Fa-f]{2})/.test(text)) return text;
    var encoder = new TextEncoder();
    var chunks = [];
    var size = 0;
    text.split(/((?:%[0-9A-Fa-f]{2})+)/).forEach(function (part, i) {
      var bytes;
      if (i % 2 === 1) {
        bytes = new Uint8Array(part.length / 3);
        for (var j = 0; j < bytes.length; j++) bytes[j] = parseInt(part.substr(j * 3 + 1, 2), 16);
      } else {
        bytes = encoder.encode(part);
      }
      chunks.push(bytes);
      size += bytes.length;
    });
    var all = new Uint8Array(size);
    var at = 0;
    chunks.forEach(function (bytes) {
      all.set(bytes, at);
      at += bytes.length;
    });
    return new TextDecoder('utf-8').decode(all);
  }

  function nonEmpty(value) {
    return textOf(value) !== '';
  }

  function hydrateItem(raw) {
    if (isObject(raw) && nonEmpty(raw.path) && nonEmpty(raw.name)) {
      var kept = Object.assign({}, raw);
      kept.path = textOf(raw.path);
      kept.pathEncoded = nonEmpty(raw.pathEncoded) ? textOf(raw.pathEncoded) : encodeURIComponent(kept.path);
      return kept;
    }
    var encoded;
    if (isObject(raw)) {
      if (nonEmpty(raw.pathEncoded)) encoded = textOf(raw.pathEncoded);
      else if (nonEmpty(raw.path)) encoded = textOf(raw.path);
      else encoded = '';
    } else {
      encoded = textOf(raw);
    }
    var path = decodePath(encoded);
    if (!path) return null;
    var ext = extFromPath(path);
    var runnable = RUNNABLE_EXTS.indexOf(ext) >= 0;
    return {
      name: basenameFromPath(path) || '(无名称)',
      path: path,
      pathEncoded: encoded,
      ext: ext,
      runnable: runnable,
      color: runnable ? 'blue' : 'pink',
      icon: iconFromExt(ext)
    };
  }

  function parsePayload(raw) {
    var value = raw;
    if (typeof raw === 'string') {
      try {
        value = JSON.parse(raw);
      } catch (e) {
        value = {};
      }
    }
    return value === undefined || value === null ? {} : value;
  }

  function setStatus(text) {
    // The line is a live region: rewriting the same words would have a
    // screen reader say them again.
    var next = textOf(text);
    if (ui.statusText.textContent === next) return;
    ui.statusText.textContent = next;
    fitStatusTooltip();
  }

  // A status cut by the window's edge has the whole text as its tooltip.
  // Measured in the next frame, when the page lays itself out anyway.
  var statusFitPending = false;
  function fitStatusTooltip() {
    if (statusFitPending) return;
    statusFitPending = true;
    window.requestAnimationFrame(function () {
      statusFitPending = false;
      var el = ui.statusText;
      if (el.scrollWidth > el.clientWidth) el.title = el.textContent;
      else el.removeAttribute('title');
    });
  }

  function cardTap(card) {
    card.classList.remove('tap');
    void card.offsetWidth;
    card.classList.add('tap');
  }

  // Calls whose reply the page does not read; a missing bridge is ignored too.
  function callQuietly(name) {
    try {
      var pending = window.TarvGUI.call(name);
      if (pending && typeof pending.catch === 'function') pending.catch(function () {});
    } catch (e) {
      // nothing to report
    }
  }

  // ---- theme -------------------------------------------------------------

  function getInitialTheme() {
    var stored = '';
    try {
      stored = window.localStorage.getItem(THEME_KEY);
    } catch (e) {
      stored = '';
    }
    var theme = textOf(stored).trim().toLowerCase();
    if (theme === 'light' || theme === 'dark') return theme;
    try {
      if (window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)').matches) return 'dark';
    } catch (e) {
      // no media queries: light
    }
    return 'light';
  }

  function applyTheme(theme) {
    var dark = theme === 'dark';
    document.documentElement.setAttribute('data-theme', dark ? 'dark' : 'light');
    ui.themeBtn.textContent = dark ? '亮色模式' : '暗色模式';
    ui.themeBtn.title = dark ? '切换到亮色模式' : '切换到暗色模式';
  }

  function toggleTheme() {
    var current = document.documentElement.getAttribute('data-theme') === 'dark' ? 'dark' : 'light';
    var next = current === 'dark' ? 'light' : 'dark';
    applyTheme(next);
    try {
      window.localStorage.setItem(THEME_KEY, next);
    } catch (e) {
      // storage refused: the theme holds until the page is reloaded
    }
  }

  // ---- state and buttons -------------------------------------------------

  // No results and no search under way.
  function clearResults() {
    state.items = [];
    state.selected = new Set();
    state.offset = 0;
    state.total = 0;
    state.hasMore = false;
    state.loading = false;
  }

  function resetToInitial() {
    state.query = '';
    state.searchQuery = '';
    state.scope = 'desktop';
    clearResults();
    state.cardsStale = false;
    ui.cards.textContent = '';
    hide(ui.moreBtn);
    hide(ui.runSelectedBtn);
    hide(ui.closeActions);
    hide(ui.scopeModal);
    hide(ui.updateModal);
    hide(ui.noticeModal);
    setStatus(TEXT_IDLE);
  }

  function updateCloseActions() {
    if (state.query === '关闭') show(ui.closeActions);
    else hide(ui.closeActions);
  }

  function updateRunSelectedButton() {
    var count = state.selected.size;
    if (count > 0) {
      ui.runSelectedBtn.textContent = TEXT_RUN_SELECTED + ' (' + count + ')';
      show(ui.runSelectedBtn);
    } else {
      hide(ui.runSelectedBtn);
    }
  }

  function updateMoreButton() {
    ui.moreBtn.textContent = state.loading ? '加载中...' : TEXT_MORE;
    if (state.hasMore && !state.loading && state.items.length > 0) show(ui.moreBtn);
    else hide(ui.moreBtn);
  }

  function searchingText(scope) {
    return scope === 'system' ? '正在系统盘搜索，请稍候...' : '正在桌面搜索...';
  }

  function statusSummary() {
    if (state.total === 0) {
      return state.scope === 'system' ? '系统盘里没有指定文件。' : '桌面没有找到匹配文件。';
    }
    var scopeName = state.scope === 'system' ? '系统盘' : '桌面';
    var text = scopeName + '共找到 ' + state.total + ' 个，当前展示 ' + state.items.length + ' 个。';
    if (state.hasMore) text += ' 可点击“更多”继续展示。';
    return text;
  }

  // Folders the search could not read (no permission): their files may be
  // missing from the result, so the status says how many.
  function unreadableNote(count) {
    if (typeof count !== 'number' || !Number.isInteger(count) || count <= 0) return '';
    return ' ' + count + ' 个文件夹无法读取。';
  }

  // ---- searching ---------------------------------------------------------

  function onInput() {
    state.query = ui.input.value.trim();
    updateCloseActions();
    if (!state.query) {
      resetToInitial();
      return;
    }
    hide(ui.scopeModal);
    setStatus(TEXT_TYPED);
  }

  function executeSearch() {
    state.query = ui.input.value.trim();
    if (!state.query) {
      resetToInitial();
      return;
    }
    hide(ui.scopeModal);
    updateCloseActions();
    startSearch('desktop');
  }

  function startSearch(scope) {
    if (!state.query) {
      resetToInitial();
      return;
    }
    state.scope = scope;
    state.searchQuery = state.query;
    clearResults();
    state.token += 1;
    updateRunSelectedButton();
    updateMoreButton();
    setStatus(searchingText(scope));
    // The old cards leave with the first answer (or after STALE_CARDS_MS if
    // it is slow), not before the call: emptying the list repaints most of
    // the window, and the answer, which only says the search has started,
    // waited in the web process behind that frame (about 25 ms here).
    state.cardsStale = true;
    loadPage(true);
    var token = state.token;
    setTimeout(function () {
      if (token === state.token) dropStaleCards();
    }, STALE_CARDS_MS);
  }

  var STALE_CARDS_MS = 40;

  function dropStaleCards() {
    if (!state.cardsStale) return;
    state.cardsStale = false;
    state.selected = new Set();
    renderCards();
    updateRunSelectedButton();
  }

  function loadPage(isFirstPage) {
    if (state.loading || !state.query) return;
    var token = state.token;
    state.loading = true;
    updateMoreButton();

    var request = callBridge('searchFiles', state.searchQuery, state.scope, state.offset, PAGE_SIZE, token);

    // An answer is stale when a newer search began or the input was cleared
    // (the query it answers is gone).
    function stale() { return token !== state.token || !state.searchQuery; }

    request.then(function (raw) {
      if (stale()) return;
      dropStaleCards();
      var data = parsePayload(raw);

      if (data.pending) {
        setStatus(searchingText(state.scope));
        state.loading = false;
        updateMoreButton();
        setTimeout(function () {
          if (token === state.token) loadPage(isFirstPage);
        }, 140);
        return;
      }

      if (!data.ok) {
        setStatus(data.error || TEXT_SEARCH_FAILED);
        return;
      }

      var rawItems = Array.isArray(data.items) ? data.items : [];
      var fresh = [];
      for (var i = 0; i < rawItems.length; i++) {
        var item = hydrateItem(rawItems[i]);
        if (item) fresh.push(item);
      }

      if (isFirstPage) {
        state.items = [];
        state.selected = new Set();
      }
      state.items = state.items.concat(fresh);
      state.offset = Number(data.nextOffset) || state.items.length;
      state.total = Number(data.total) || state.items.length;
      state.hasMore = !!data.hasMore;

      if (isFirstPage) {
        renderCards();
      } else {
        appendPageCards();
      }
      updateRunSelectedButton();
      updateMoreButton();

      var unreadable = unreadableNote(data.unreadable);
      if (isFirstPage && state.total === 0 && state.scope === 'desktop') {
        setStatus('桌面没有找到匹配文件。' + unreadable);
        show(ui.scopeModal);
        return;
      }
      if (isFirstPage && state.total === 0 && state.scope === 'system') {
        setStatus('系统盘里没有指定文件。' + unreadable);
        return;
      }
      var summary = statusSummary();
      if (data.limited) summary += ' 为保证稳定性已限制最大结果数。';
      setStatus(summary + unreadable);
    }).catch(function () {
      if (stale()) return;
      dropStaleCards();
      setStatus(TEXT_SEARCH_FAILED);
    }).then(function () {
      if (token === state.token) {
        state.loading = false;
        updateMoreButton();
      }
    });
  }

  // ---- cards -------------------------------------------------------------

  function setSelected(item, card, checkbox, on) {
    if (on) state.selected.add(item.pathEncoded);
    else state.selected.delete(item.pathEncoded);
    if (checkbox) checkbox.checked = on;
    card.classList.toggle('selected', on);
    card.setAttribute('aria-selected', on ? 'true' : 'false');
    updateRunSelectedButton();
  }

  function openItem(item, name, runnable) {
    callBridge('openFile', item.pathEncoded).then(function (raw) {
      var data = parsePayload(raw);
      if (data.ok) setStatus('已触发' + (runnable ? '运行' : '打开') + ': ' + name);
      else setStatus('触发失败: ' + name);
    }).catch(function () {
      setStatus('触发失败: ' + name);
    });
  }

  // A cell of a card's row.
  function gridCell(className) {
    var cell = document.createElement('div');
    cell.className = className;
    cell.setAttribute('role', 'gridcell');
    return cell;
  }

  // A line of text with the whole text as its tooltip.
  function textWithTooltip(className, text) {
    var el = document.createElement('div');
    el.className = className;
    el.textContent = text;
    el.title = text;
    return el;
  }

  function buildCard(item) {
    var runnable = !!item.runnable;
    var selected = state.selected.has(item.pathEncoded);
    // Only the two known colours become classes.
    var color = item.color === 'blue' || item.color === 'pink' ? item.color : (runnable ? 'blue' : 'pink');
    var name = nonEmpty(item.name) ? textOf(item.name) : '(无名称)';
    var path = textOf(item.path);

    var kind = nonEmpty(item.icon) ? textOf(item.icon) : '文件';

    var card = document.createElement('div');
    card.className = 'card';
    card.classList.add(color);
    if (selected) card.classList.add('selected');
    // A row of the result grid: one stop of the keyboard, named by its kind,
    // name and folder; blue cards tell whether they are selected.
    card.setAttribute('role', 'row');
    card.tabIndex = -1;
    var folder = folderOf(path);
    card.setAttribute('aria-label', kind + ' ' + name + (folder ? '，位于 ' + folder : ''));
    if (runnable) card.setAttribute('aria-selected', selected ? 'true' : 'false');

    var top = document.createElement('div');
    top.className = 'card-top';
    top.setAttribute('role', 'gridcell');
    var iconBox = document.createElement('div');
    iconBox.className = 'icon-box';
    var label = document.createElement('span');
    label.textContent = kind;
    iconBox.appendChild(label);
    top.appendChild(iconBox);

    var checkbox = null;
    if (runnable) {
      checkbox = document.createElement('input');
      checkbox.type = 'checkbox';
      checkbox.className = 'select-box';
      checkbox.checked = selected;
      checkbox.tabIndex = -1;
      checkbox.setAttribute('aria-label', '选择 ' + name);
      checkbox.addEventListener('click', function (e) {
        e.stopPropagation();
        cardTap(card);
        setSelected(item, card, null, checkbox.checked);
      });
      top.appendChild(checkbox);
    }

    var content = gridCell('card-content');
    // Two lines end in an ellipsis; the tooltip holds the whole text.
    content.appendChild(textWithTooltip('file-name', name));
    content.appendChild(textWithTooltip('file-path', path));

    var actions = gridCell('action-row');
    var action = document.createElement('button');
    action.type = 'button';
    action.tabIndex = -1;
    action.className = runnable ? 'btn card-action btn-blue' : 'btn card-action btn-pink';
    action.textContent = runnable ? '运行' : '打开';
    action.addEventListener('click', function (e) {
      e.stopPropagation();
      openItem(item, name, runnable);
    });
    actions.appendChild(action);

    card.appendChild(top);
    card.appendChild(content);
    card.appendChild(actions);

    card.addEventListener('click', function () {
      cardTap(card);
      if (!runnable) return;
      setSelected(item, card, checkbox, !state.selected.has(item.pathEncoded));
    });
    cardInfo.set(card, { item: item, name: name, runnable: runnable, action: action });
    return card;
  }

  // Cards drawn in the first frame of a page of results: more than a large
  // window shows. The rest follow in the next task, so the first cards
  // appear without waiting for the whole page to be built.
  var FIRST_CARDS = 48;

  function renderCards() {
    // A card that has the keyboard keeps it across the rebuild: the card at
    // the same place gets it back.
    var focused = focusedCardIndex();
    focusAfterMore = -1;  // a new result forgets a 更多 whose page never came
    closeCardMenu(false);
    rovingCard = null;
    ui.cards.textContent = '';
    var generation = ++state.renderGeneration;
    var items = state.items;
    appendCards(items, 0, Math.min(items.length, FIRST_CARDS), focused);
    if (items.length > FIRST_CARDS) {
      setTimeout(function () {
        if (generation === state.renderGeneration) appendCards(items, FIRST_CARDS, items.length, focused);
      }, 0);
    }
  }

  // A further page: its cards go after the ones shown, which stay as they
  // are (focus, selection, an open menu). Building only the new cards keeps
  // each 更多 as quick as the first page, however many are shown.
  function appendPageCards() {
    ++state.renderGeneration;  // the first page's later cards, if still to come, are drawn here
    var from = ui.cards.children.length;
    var focused = -1;
    if (focusedCardIndex() >= 0) {
      focusAfterMore = -1;
    } else if (focusAfterMore >= 0 && focusAfterMore < state.items.length) {
      focused = focusAfterMore;
      focusAfterMore = -1;
    }
    appendCards(state.items, from, state.items.length, focused);
  }

  function appendCards(items, from, to, focused) {
    var fragment = document.createDocumentFragment();
    for (var i = from; i < to; i++) fragment.appendChild(buildCard(items[i]));
    ui.cards.appendChild(fragment);
    if (from === 0 && ui.cards.firstElementChild) setRovingCard(ui.cards.firstElementChild);
    if (focused >= from && focused < to) focusCard(ui.cards.children[focused]);
  }

  function runSelected() {
    var paths = Array.from(state.selected);
    if (paths.length === 0) return;
    callBridge('runSelected', paths).then(function (raw) {
      var data = parsePayload(raw);
      if (data.ok) setStatus('已触发运行 ' + (Number(data.count) || 0) + ' 个文件。');
      else setStatus('没有可运行的已选文件。');
    }).catch(function () {
      setStatus('批量运行失败。');
    });
  }

  // ---- update check ------------------------------------------------------

  function applyUpdateResult(data) {
    if (!data.ok) {
      if (data.error !== 'silent' && data.error !== 'stale') setStatus(data.error || TEXT_UPDATE_FAILED);
      return;
    }
    if (data.updateAvailable) {
      showUpdateModal(data);
      setStatus(data.message || '检测到新版本，请确认是否下载。');
      return;
    }
    setStatus(data.message || '当前已是最新版本。');
  }

  function updateDone(data) {
    applyUpdateResult(data);
    updateBusy = false;
  }

  function updateFailed() {
    setStatus(TEXT_UPDATE_FAILED);
    updateBusy = false;
  }

  function checkForUpdate() {
    if (updateBusy) return;
    updateBusy = true;
    setStatus('正在检查更新...');
    callBridge('checkForUpdate', 'manual', 'start').then(function (raw) {
      var data = parsePayload(raw);
      if (data.ok && data.pending) {
        pollUpdateResult(Number(data.token) || 0);
        return;
      }
      updateDone(data);
    }).catch(updateFailed);
  }

  function pollUpdateResult(token) {
    callBridge('checkForUpdate', 'manual', 'poll', token).then(function (raw) {
      var data = parsePayload(raw);
      if (data.pending) {
        setTimeout(function () {
          if (updateBusy) pollUpdateResult(token);
        }, 220);
        return;
      }
      updateDone(data);
    }).catch(updateFailed);
  }

  function versionText(value) {
    return nonEmpty(value) ? textOf(value) : '未知';
  }

  function showUpdateModal(data) {
    state.updateInfo = data;
    ui.updateModalText.textContent = '当前版本：' + versionText(data.localVersion) +
      '；官网版本：' + versionText(data.remoteVersion) + '。是否现在下载新版本安装程序？';
    show(ui.updateModal);
  }

  function showNoticeModal(text) {
    ui.noticeModalText.textContent = textOf(text).trim() || TEXT_NOTICE;
    show(ui.noticeModal);
  }

  function openUpdateDownload() {
    var info = isObject(state.updateInfo) ? state.updateInfo : {};
    callBridge('openUpdateDownload', textOf(info.downloadUrl), textOf(info.siteUrl)).then(function (raw) {
      var data = parsePayload(raw);
      if (!data.ok) {
        setStatus(data.error || TEXT_BROWSER_FAILED);
        return;
      }
      hide(ui.updateModal);
      hide(ui.noticeModal);
      var text = '已打开下载页面和官网。' + TEXT_NOTICE;
      setStatus(text);
      showNoticeModal(text);
    }).catch(function () {
      setStatus(TEXT_BROWSER_FAILED);
    });
  }

  // ---- keyboard, the card menu and dialogs -------------------------------

  // What each card shows and does, for the keys and the menu.
  var cardInfo = new WeakMap();
  // The card the Tab key reaches: one card of the grid is in the tab order.
  var rovingCard = null;
  var focusAfterMore = -1;
  // The card whose menu is open.
  var menuCard = null;

  function folderOf(path) {
    var text = textOf(path);
    var cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
    if (cut < 0) return '';
    return cut === 0 ? text.charAt(0) : text.slice(0, cut);
  }

  function isCard(el) {
    return !!el && el.parentNode === ui.cards && el.classList.contains('card');
  }

  function cardOf(el) {
    var card = el && el.closest ? el.closest('.card') : null;
    return isCard(card) ? card : null;
  }

  function focusedCardIndex() {
    var card = cardOf(document.activeElement);
    return card ? Array.prototype.indexOf.call(ui.cards.children, card) : -1;
  }

  function setRovingCard(card) {
    if (rovingCard && rovingCard !== card) rovingCard.tabIndex = -1;
    rovingCard = card;
    card.tabIndex = 0;
  }

  function focusCard(card) {
    if (!card) return;
    setRovingCard(card);
    card.focus({ preventScroll: true });
    card.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  // Columns of the grid as laid out now (the window's width decides them).
  function gridColumns() {
    var tracks = getComputedStyle(ui.cards).gridTemplateColumns.split(' ').filter(Boolean);
    return Math.max(1, tracks.length);
  }

  // Arrow keys move as the cards lie: left and right along the reading
  // order, up and down within the column (down from a short last row: the
  // last card; up from the first row: back to the search box).
  function moveFrom(card, key) {
    var cards = ui.cards.children;
    var last = cards.length - 1;
    var i = Array.prototype.indexOf.call(cards, card);
    var cols = gridColumns();
    var j = i;
    if (key === 'ArrowRight') j = Math.min(i + 1, last);
    else if (key === 'ArrowLeft') j = Math.max(i - 1, 0);
    else if (key === 'Home') j = 0;
    else if (key === 'End') j = last;
    else if (key === 'ArrowDown') j = i + cols <= last ? i + cols : (Math.floor(last / cols) > Math.floor(i / cols) ? last : i);
    else if (key === 'ArrowUp') {
      if (i - cols < 0) {
        ui.input.focus();
        return true;
      }
      j = i - cols;
    } else return false;
    focusCard(cards[j]);
    return true;
  }

  function onCardKey(e) {
    var card = cardOf(e.target);
    if (!card || e.isComposing) return;
    var info = cardInfo.get(card);
    if (!info) return;
    var key = e.key;
    if (key === 'ContextMenu' || (key === 'F10' && e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey)) {
      e.preventDefault();
      openCardMenu(card, null);
      return;
    }
    if (key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      runSelected();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
    if (key === 'Escape') {
      e.preventDefault();
      ui.input.focus();
      return;
    }
    if (moveFrom(card, key)) {
      e.preventDefault();
      return;
    }
    // Enter and Space on the card itself; its checkbox and button do their
    // own with these keys.
    if (e.target !== card) return;
    if (key === 'Enter') {
      e.preventDefault();
      info.action.click();
    } else if (key === ' ') {
      e.preventDefault();
      if (info.runnable) card.click();
    }
  }

  function onSearchKey(e) {
    if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key === 'ArrowDown' || (e.key === 'Tab' && !e.shiftKey)) {
      // Before a search there is nothing to move to: Tab goes on as usual.
      if (!ui.cards.firstElementChild) return;
      e.preventDefault();
      focusCard(ui.cards.firstElementChild);
    } else if (e.key === 'Escape' && !e.shiftKey) {
      e.preventDefault();
      if (ui.input.value !== '') {
        ui.input.value = '';
        onInput();
      } else {
        callQuietly('hideToTray');
      }
    }
  }

  function isTextField(el) {
    if (!el) return false;
    if (el.isContentEditable || el.tagName === 'TEXTAREA') return true;
    return el.tagName === 'INPUT' && /^(text|search|url|email|password|number|tel)$/.test(el.type);
  }

  // A printable character typed while no text field has the focus goes to
  // the search box, at its caret, as if typed there.
  function typeIntoSearch(ch) {
    var input = ui.input;
    input.focus();
    var len = input.value.length;
    var start = input.selectionStart === null ? len : input.selectionStart;
    var end = input.selectionEnd === null ? len : input.selectionEnd;
    var max = input.maxLength > 0 ? input.maxLength : Infinity;
    if (len - (end - start) + ch.length > max) return;
    input.setRangeText(ch, start, end, 'end');
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  function onPageKey(e) {
    if (e.defaultPrevented || e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
    if (menuCard) return;
    var dialog = openDialog();
    // Typing hides the scope dialog; the other dialogs keep their keys.
    if (dialog && dialog !== ui.scopeModal) return;
    var key = e.key;
    if (typeof key !== 'string' || Array.from(key).length !== 1 || key < ' ') return;
    var active = document.activeElement;
    if (isTextField(active)) return;
    // Space presses the focused control; it is typed only from the page itself.
    if (key === ' ' && active && active !== document.body && active !== document.documentElement) return;
    e.preventDefault();
    typeIntoSearch(key);
  }

  // ---- the card menu

  function openCardMenu(card, point) {
    var info = cardInfo.get(card);
    if (!info) return;
    if (menuCard === card && !point) return;
    closeCardMenu(false);
    menuCard = card;
    setRovingCard(card);
    ui.cardMenuOpen.textContent = info.runnable ? '运行' : '打开';
    ui.cardMenu.setAttribute('aria-label', info.name);
    show(ui.cardMenu);
    // At the pointer, or for the keyboard at the card's foot, leaving its
    // name and path in sight; kept inside the window.
    var at = point;
    if (!at) {
      var r = card.getBoundingClientRect();
      at = { x: r.left + 12, y: r.bottom - 8 };
    }
    var size = ui.cardMenu.getBoundingClientRect();
    var x = Math.max(4, Math.min(at.x, window.innerWidth - size.width - 4));
    var y = Math.max(4, Math.min(at.y, window.innerHeight - size.height - 4));
    ui.cardMenu.style.left = x + 'px';
    ui.cardMenu.style.top = y + 'px';
    ui.cardMenuOpen.focus();
  }

  function closeCardMenu(returnFocus) {
    if (!menuCard) return;
    var card = menuCard;
    menuCard = null;
    hide(ui.cardMenu);
    if (returnFocus && card.isConnected) card.focus({ preventScroll: true });
  }

  function menuItems() {
    return [ui.cardMenuOpen, ui.cardMenuFolder, ui.cardMenuCopy];
  }

  function onMenuKey(e) {
    var items = menuItems();
    var i = items.indexOf(document.activeElement);
    var key = e.key;
    if (key === 'Escape' || key === 'Tab' || key === 'ContextMenu' || (key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      closeCardMenu(true);
    } else if (key === 'ArrowDown' || key === 'ArrowUp') {
      e.preventDefault();
      var step = key === 'ArrowDown' ? 1 : -1;
      items[(i + step + items.length) % items.length].focus();
    } else if (key === 'Home' || key === 'End') {
      e.preventDefault();
      items[key === 'Home' ? 0 : items.length - 1].focus();
    }
  }

  // A bridge call (a name and its arguments) as a Promise that also rejects
  // when the bridge is missing.
  function callBridge(name) {
    try {
      return Promise.resolve(window.TarvGUI.call.apply(window.TarvGUI, arguments));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function showInFolder(info) {
    callBridge('showInFolder', info.item.pathEncoded).then(function (raw) {
      var data = parsePayload(raw);
      if (data.ok) setStatus('已触发打开所在文件夹: ' + info.name);
      else setStatus('触发失败: ' + info.name);
    }).catch(function () {
      setStatus('触发失败: ' + info.name);
    });
  }

  function copyPath(info) {
    callBridge('copyPath', info.item.pathEncoded).then(function (raw) {
      var data = parsePayload(raw);
      if (data.ok && data.copied) setStatus('已复制路径: ' + info.name);
      else setStatus('复制路径失败: ' + info.name);
    }).catch(function () {
      setStatus('复制路径失败: ' + info.name);
    });
  }

  function chooseFromMenu(what) {
    var card = menuCard;
    var info = card && cardInfo.get(card);
    closeCardMenu(true);
    if (!info) return;
    if (what === 'open') info.action.click();
    else if (what === 'folder') showInFolder(info);
    else copyPath(info);
  }

  // ---- dialogs: focus moves into a dialog that opens and back when it closes

  var DIALOGS = [
    // mask, the button that takes the focus, the button Esc presses
    { mask: ui.scopeModal, primary: ui.modalConfirm, cancel: ui.modalCancel },
    { mask: ui.updateModal, primary: ui.updateModalYes, cancel: ui.updateModalNo },
    { mask: ui.noticeModal, primary: ui.noticeModalOk, cancel: ui.noticeModalOk },
    { mask: ui.aboutMask, primary: ui.aboutCloseBtn, cancel: ui.aboutCloseBtn }
  ];

  function isShown(el) {
    return !el.classList.contains('hidden');
  }

  // The dialog on top (the last one in the document), or null.
  function openDialog() {
    for (var i = DIALOGS.length - 1; i >= 0; i--) {
      if (isShown(DIALOGS[i].mask)) return DIALOGS[i].mask;
    }
    return null;
  }

  function dialogOf(mask) {
    for (var i = 0; i < DIALOGS.length; i++) if (DIALOGS[i].mask === mask) return DIALOGS[i];
    return null;
  }

  function inDialog(el) {
    return DIALOGS.some(function (d) { return d.mask.contains(el); });
  }

  function focusable(el) {
    return !!el && el.isConnected && el.getClientRects().length > 0;
  }

  function watchDialogs() {
    var open = new Map();
    function changed() {
      var returnTo = null;
      // Closings first: a dialog that replaces another returns the focus to
      // where the first one took it from.
      DIALOGS.forEach(function (d) {
        if (!open.has(d.mask) || isShown(d.mask)) return;
        var back = open.get(d.mask);
        open.delete(d.mask);
        returnTo = back;
        var active = document.activeElement;
        var lost = !active || active === document.body || d.mask.contains(active);
        if (lost && !openDialog()) (focusable(back) ? back : ui.input).focus();
      });
      DIALOGS.forEach(function (d) {
        if (open.has(d.mask) || !isShown(d.mask)) return;
        var from = document.activeElement;
        if (!from || from === document.body || inDialog(from)) from = returnTo || ui.input;
        open.set(d.mask, from);
        d.primary.focus();
      });
    }
    var observer = new MutationObserver(changed);
    DIALOGS.forEach(function (d) {
      observer.observe(d.mask, { attributes: true, attributeFilter: ['class'] });
    });
  }

  // Esc and Tab inside an open dialog: Esc does what its cancelling button
  // does, Tab stays among its buttons.
  function onDialogKey(e) {
    var mask = openDialog();
    if (!mask || e.isComposing) return;
    var d = dialogOf(mask);
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      d.cancel.click();
    } else if (e.key === 'Tab') {
      var buttons = Array.prototype.slice.call(mask.querySelectorAll('button')).filter(focusable);
      if (buttons.length === 0) return;
      var i = buttons.indexOf(document.activeElement);
      e.preventDefault();
      e.stopPropagation();
      var next = i < 0 ? 0 : (i + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
      buttons[next].focus();
    }
  }

  // ---- wiring ------------------------------------------------------------

  ui.input.addEventListener('input', onInput);
  ui.input.addEventListener('keydown', function (e) {
    if (e.key !== 'Enter') return;
    // Enter that confirms an input method's composition is not a search.
    if (e.isComposing) return;
    e.preventDefault();
    executeSearch();
  });
  ui.input.addEventListener('keydown', onSearchKey);
  ui.searchBtn.addEventListener('click', executeSearch);
  ui.moreBtn.addEventListener('click', function (e) {
    // A click from the keyboard (Enter or Space) counts no mouse presses.
    // (A mouse click forgets a keyboard one whose page never came.)
    focusAfterMore = e.detail === 0 ? state.items.length : -1;
    loadPage(false);
  });
  ui.runSelectedBtn.addEventListener('click', runSelected);

  ui.modalCancel.addEventListener('click', function () {
    hide(ui.scopeModal);
    setStatus('已取消扩展搜索。');
  });
  ui.modalConfirm.addEventListener('click', function () {
    hide(ui.scopeModal);
    startSearch('system');
  });

  ui.updateBtn.addEventListener('click', checkForUpdate);
  ui.updateModalNo.addEventListener('click', function () { hide(ui.updateModal); });
  ui.updateModalYes.addEventListener('click', openUpdateDownload);
  ui.noticeModalOk.addEventListener('click', function () { hide(ui.noticeModal); });

  ui.aboutBtn.addEventListener('click', function () { show(ui.aboutMask); });
  ui.aboutCloseBtn.addEventListener('click', function () { hide(ui.aboutMask); });
  ui.contactBtn.addEventListener('click', function () { callQuietly('openContact'); });
  ui.themeBtn.addEventListener('click', toggleTheme);
  ui.hideBtn.addEventListener('click', function () { callQuietly('hideToTray'); });
  ui.closeBtn.addEventListener('click', function () { callQuietly('closeApp'); });
  ui.quitBtn.addEventListener('click', function () { callQuietly('closeApp'); });

  ui.cards.addEventListener('keydown', onCardKey);
  ui.cards.addEventListener('focusin', function (e) {
    var card = cardOf(e.target);
    if (card) setRovingCard(card);
  });
  ui.cards.addEventListener('contextmenu', function (e) {
    var card = cardOf(e.target);
    if (!card) return;
    e.preventDefault();
    // The Menu key may also send this after its own keydown opened the menu.
    if (menuCard === card && e.button !== 2) return;
    card.focus({ preventScroll: true });
    openCardMenu(card, e.button === 2 ? { x: e.clientX, y: e.clientY } : null);
  });
  ui.cards.addEventListener('scroll', function () { closeCardMenu(false); });
  ui.cardMenu.addEventListener('keydown', onMenuKey);
  ui.cardMenu.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  ui.cardMenuOpen.addEventListener('click', function () { chooseFromMenu('open'); });
  ui.cardMenuFolder.addEventListener('click', function () { chooseFromMenu('folder'); });
  ui.cardMenuCopy.addEventListener('click', function () { chooseFromMenu('copy'); });
  document.addEventListener('mousedown', function (e) {
    if (menuCard && !ui.cardMenu.contains(e.target)) closeCardMenu(false);
  }, true);
  window.addEventListener('blur', function () { closeCardMenu(false); });
  window.addEventListener('resize', function () {
    closeCardMenu(false);
    fitStatusTooltip();
  });
  document.addEventListener('keydown', onDialogKey, true);
  document.addEventListener('keydown', onPageKey);
  watchDialogs();

  // A window brought to the front (a keyboard shortcut, a second start)
  // takes typing at once: the search box gets the focus when nothing else
  // on the page holds it.
  window.addEventListener('focus', function () {
    var active = document.activeElement;
    if (!active || active === document.body || active === document.documentElement) ui.input.focus();
  });

  applyTheme(getInitialTheme());
  resetToInitial();
  ui.input.focus();
})();
