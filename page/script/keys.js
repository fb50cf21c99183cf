// The keyboard: arrow keys among the cards, the search box's keys, and
// typing from anywhere into the search box.
(function (page) {
  'use strict';

  var ui = page.ui;
  var state = page.state;
  var cardInfo = page.cardInfo;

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
    page.focusCard(cards[j]);
    return true;
  }

  function onCardKey(e) {
    var card = page.cardOf(e.target);
    if (!card || e.isComposing) return;
    var info = cardInfo.get(card);
    if (!info) return;
    var key = e.key;
    if (key === 'ContextMenu' || (key === 'F10' && e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey)) {
      e.preventDefault();
      page.openCardMenu(card, null);
      return;
    }
    if (key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey) {
      e.preventDefault();
      page.runSelected();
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
      page.focusCard(ui.cards.firstElementChild);
    } else if (e.key === 'Escape' && !e.shiftKey) {
      e.preventDefault();
      if (ui.input.value !== '') {
        ui.input.value = '';
        page.onInput();
      } else {
        page.callQuietly('hideToTray');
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
    if (state.menuCard) return;
    var dialog = page.openDialog();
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

  page.onCardKey = onCardKey;
  page.onSearchKey = onSearchKey;
  page.onPageKey = onPageKey;
}(window.TarvPage));
