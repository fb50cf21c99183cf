// The dialogs: focus moves into a dialog that opens and back when it
// closes; Esc and Tab inside one.
(function (page) {
  'use strict';

  var ui = page.ui;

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

  page.openDialog = openDialog;
  page.watchDialogs = watchDialogs;
  page.onDialogKey = onDialogKey;
}(window.TarvPage));
