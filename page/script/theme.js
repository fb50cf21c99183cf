// The theme: light or dark, the user's choice kept in localStorage, else the
// system's preference.
(function (page) {
  'use strict';

  var ui = page.ui;
  var textOf = page.textOf;

  var THEME_KEY = 'tarv-search-theme';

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

  page.getInitialTheme = getInitialTheme;
  page.applyTheme = applyTheme;
  page.toggleTheme = toggleTheme;
}(window.TarvPage));
