// The page's script is a set of modules that page/index.html names in order
// (the build joins them into one <script> element; the markup alone loads
// them one after another): this one first, startup.js last. This one holds
// what they share (the elements, the search state, the runnable
// kinds, the status line, the small helpers) in window.TarvPage; every
// other module takes it as `page` and puts there what the others call.
// Functions of another module are called through `page` when they run, so
// only this module's names need to exist before a module loads.
window.TarvPage = (function () {
  'use strict';

  // Every text that comes from the program or from disk is written with
  // textContent or an attribute setter, never parsed as markup.

  // Filled from the platform element: the runnable kinds the opener runs.
  var RUNNABLE_EXTS = [];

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
    searchSystemBtn: byId('searchSystemBtn'),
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
    aboutIndex: byId('aboutIndex'),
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
    updateInfo: null,
    // A 更多 pressed from the keyboard: the index of the first card of the
    // page it asked for, which takes the focus when it comes (else -1).
    focusAfterMore: -1,
    // The card whose menu is open.
    menuCard: null
  };

  // What each card shows and does, for the keys and the menu.
  var cardInfo = new WeakMap();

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

  function nonEmpty(value) {
    return textOf(value) !== '';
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

  return {
    RUNNABLE_EXTS: RUNNABLE_EXTS,
    KIND_LABELS: KIND_LABELS,
    byId: byId,
    ui: ui,
    state: state,
    cardInfo: cardInfo,
    textOf: textOf,
    isObject: isObject,
    show: show,
    hide: hide,
    normalizeExt: normalizeExt,
    nonEmpty: nonEmpty,
    setStatus: setStatus,
    fitStatusTooltip: fitStatusTooltip
  };
}());
