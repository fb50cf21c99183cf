// The card menu: open, show in the folder, copy the path; from the pointer
// or the keyboard.
(function (page) {
  'use strict';

  var ui = page.ui;
  var state = page.state;
  var cardInfo = page.cardInfo;
  var show = page.show;
  var hide = page.hide;
  var setStatus = page.setStatus;

  function openCardMenu(card, point) {
    var info = cardInfo.get(card);
    if (!info) return;
    if (state.menuCard === card && !point) return;
    closeCardMenu(false);
    state.menuCard = card;
    hideTooltips(card);
    page.setRovingCard(card);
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
    if (!state.menuCard) return;
    var card = state.menuCard;
    state.menuCard = null;
    hide(ui.cardMenu);
    restoreTooltips(card);
    if (returnFocus && card.isConnected) card.focus({ preventScroll: true });
  }

  // The tooltip of the name or the path under the pointer would cover the
  // menu: the card's tooltips go while its menu is open.
  function hideTooltips(card) {
    card.querySelectorAll('[title]').forEach(function (el) {
      el.setAttribute('data-tooltip', el.title);
      el.removeAttribute('title');
    });
  }

  function restoreTooltips(card) {
    card.querySelectorAll('[data-tooltip]').forEach(function (el) {
      el.title = el.getAttribute('data-tooltip');
      el.removeAttribute('data-tooltip');
    });
  }

  // The pointer moves the menu's focus, so one item is lit at a time: the
  // one Enter would choose.
  function onMenuPointer(e) {
    var item = e.target.closest ? e.target.closest('.card-menu-item') : null;
    if (item && item !== document.activeElement) item.focus({ preventScroll: true });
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

  function showInFolder(info) {
    page.callBridge('showInFolder', info.item.pathEncoded).then(function (raw) {
      var data = page.parsePayload(raw);
      if (data.ok) setStatus('已触发打开所在文件夹: ' + info.name);
      else setStatus('触发失败: ' + info.name);
    }).catch(function () {
      setStatus('触发失败: ' + info.name);
    });
  }

  function copyPath(info) {
    page.callBridge('copyPath', info.item.pathEncoded).then(function (raw) {
      var data = page.parsePayload(raw);
      if (data.ok && data.copied) setStatus('已复制路径: ' + info.name);
      else setStatus('复制路径失败: ' + info.name);
    }).catch(function () {
      setStatus('复制路径失败: ' + info.name);
    });
  }

  function chooseFromMenu(what) {
    var card = state.menuCard;
    var info = card && cardInfo.get(card);
    closeCardMenu(true);
    if (!info) return;
    if (what === 'open') info.action.click();
    else if (what === 'folder') showInFolder(info);
    else copyPath(info);
  }

  page.openCardMenu = openCardMenu;
  page.closeCardMenu = closeCardMenu;
  page.onMenuKey = onMenuKey;
  page.onMenuPointer = onMenuPointer;
  page.chooseFromMenu = chooseFromMenu;
}(window.TarvPage));
