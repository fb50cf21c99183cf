// Searching and paging: the query, the search under way, its pages of
// results and what the status line says about them.
(function (page) {
  'use strict';

  var ui = page.ui;
  var state = page.state;
  var show = page.show;
  var hide = page.hide;
  var setStatus = page.setStatus;

  var PAGE_SIZE = 200;

  var TEXT_IDLE = '请输入关键字后点击“搜索”或按 Enter。';
  var TEXT_TYPED = '按 Enter 或点击“搜索”开始。';
  var TEXT_SEARCH_FAILED = '搜索失败，请稍后重试。';
  var TEXT_MORE = '更多（再展示 200 个）';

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
    ++state.renderGeneration;  // the later cards of a page still to come are dropped
    ui.cards.textContent = '';
    hide(ui.moreBtn);
    hide(ui.runSelectedBtn);
    hide(ui.closeActions);
    hide(ui.scopeModal);
    hide(ui.searchSystemBtn);
    hide(ui.updateModal);
    hide(ui.noticeModal);
    setStatus(TEXT_IDLE);
  }

  function updateCloseActions() {
    if (state.query === '关闭') show(ui.closeActions);
    else hide(ui.closeActions);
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
    hide(ui.searchSystemBtn);
    state.token += 1;
    page.updateRunSelectedButton();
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
    page.renderCards();
    page.updateRunSelectedButton();
  }

  function loadPage(isFirstPage) {
    if (state.loading || !state.query) return;
    var token = state.token;
    state.loading = true;
    updateMoreButton();

    var request = page.callBridge('searchFiles', state.searchQuery, state.scope, state.offset, PAGE_SIZE, token);

    // An answer is stale when a newer search began or the input was cleared
    // (the query it answers is gone).
    function stale() { return token !== state.token || !state.searchQuery; }

    request.then(function (raw) {
      if (stale()) return;
      dropStaleCards();
      var data = page.parsePayload(raw);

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
        var item = page.hydrateItem(rawItems[i]);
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
        page.renderCards();
      } else {
        page.appendPageCards();
      }
      page.updateRunSelectedButton();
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
      // The whole system answered from the index, not by a walk of the disk.
      if (state.scope === 'system' && data.source === 'index') summary += ' 结果来自索引。';
      setStatus(summary + unreadable);
      // The desktops had matches: the whole system is one step away too.
      if (isFirstPage && state.scope === 'desktop') show(ui.searchSystemBtn);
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

  page.resetToInitial = resetToInitial;
  page.onInput = onInput;
  page.executeSearch = executeSearch;
  page.startSearch = startSearch;
  page.loadPage = loadPage;
}(window.TarvPage));
