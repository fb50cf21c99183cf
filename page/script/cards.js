// The result cards: building them, drawing a result's pages of them, and
// the one card of the grid that the Tab key reaches.
(function (page) {
  'use strict';

  var ui = page.ui;
  var state = page.state;
  var cardInfo = page.cardInfo;
  var textOf = page.textOf;
  var nonEmpty = page.nonEmpty;
  var setStatus = page.setStatus;

  // The card the Tab key reaches: one card of the grid is in the tab order.
  var rovingCard = null;

  function openItem(item, name, runnable) {
    page.callBridge('openFile', item.pathEncoded).then(function (raw) {
      var data = page.parsePayload(raw);
      if (data.ok) {
        setStatus('已触发' + (runnable ? '运行' : '打开') + ': ' + name);
        page.followOpening(data.job, runnable);
      } else {
        setStatus('触发失败: ' + name);
      }
    }).catch(function () {
      setStatus('触发失败: ' + name);
    });
  }

  function cardTap(card) {
    card.classList.remove('tap');
    void card.offsetWidth;
    card.classList.add('tap');
  }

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

  // A cell of a card's row.
  function gridCell(className) {
    var cell = document.createElement('div');
    cell.className = className;
    cell.setAttribute('role', 'gridcell');
    return cell;
  }

  // Where a name or a path may break besides spaces: after a path's
  // separators, and after a name's underscores and dots (a name such as
  // "report_2024.final.txt" breaks there rather than inside a word).
  var PATH_BREAKS = /([\/\\])/;
  var NAME_BREAKS = /([_.])/;

  // Text cut to a few lines, with the whole text as its tooltip. A <wbr>
  // after each of `breaks` lets lines end there; the text itself stays as it
  // is (textContent, the tooltip).
  function clampedText(className, text, breaks) {
    var el = document.createElement('div');
    el.className = className;
    text.split(breaks).forEach(function (part, i) {
      if (!part) return;
      el.appendChild(document.createTextNode(part));
      if (i % 2 === 1) el.appendChild(document.createElement('wbr'));
    });
    el.title = text;
    return el;
  }

  // The last input decides how a card that takes the focus looks: after a
  // key it is marked (.key-focus) and draws its ring, whatever the engine
  // makes of :focus-visible for a focus moved by the script.
  var keyboardLast = true;
  function noteInput(e) {
    keyboardLast = e.type === 'keydown';
  }

  function onCardFocusIn(e) {
    var card = cardOf(e.target);
    if (!card) return;
    setRovingCard(card);
    card.classList.toggle('key-focus', keyboardLast && e.target === card);
  }

  function onCardFocusOut(e) {
    var card = cardOf(e.target);
    if (card && e.target === card) card.classList.remove('key-focus');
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
        page.setSelected(item, card, null, checkbox.checked);
      });
      top.appendChild(checkbox);
    }

    var content = gridCell('card-content');
    // A few whole lines, then an ellipsis; the tooltip holds the whole text.
    content.appendChild(clampedText('file-name', name, NAME_BREAKS));
    content.appendChild(clampedText('file-path', path, PATH_BREAKS));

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
      page.setSelected(item, card, checkbox, !state.selected.has(item.pathEncoded));
    });
    // A double click opens or runs the file, as its button does; its two
    // clicks have left the selection as it was. The button and the
    // checkbox keep their own clicks.
    card.addEventListener('dblclick', function (e) {
      if (e.target.closest('button, input')) return;
      action.click();
    });
    // Dragged to another program, a card is the file itself.
    var uri = page.fileUri(item.pathEncoded);
    if (uri) {
      card.draggable = true;
      card.addEventListener('dragstart', function (e) {
        e.dataTransfer.setData('text/uri-list', uri);
        e.dataTransfer.effectAllowed = 'copy';
      });
    }
    cardInfo.set(card, { item: item, name: name, runnable: runnable, action: action });
    return card;
  }

  // Cards drawn in the first frame of a page of results: more than a large
  // window shows. The rest are built once that frame is drawn: built in a
  // task of their own before it, they held it back (a timer of 0 ms ran
  // ahead of the frame, and 152 more cards cost about 12 ms). A hidden view
  // may draw no frame at all, so they also come after REST_CARDS_MS.
  var FIRST_CARDS = 48;
  var REST_CARDS_MS = 100;

  function renderCards() {
    // A card that has the keyboard keeps it across the rebuild: the card at
    // the same place gets it back.
    var focused = focusedCardIndex();
    state.focusAfterMore = -1;  // a new result forgets a 更多 whose page never came
    page.closeCardMenu(false);
    rovingCard = null;
    ui.cards.textContent = '';
    var generation = ++state.renderGeneration;
    var items = state.items;
    appendCards(items, 0, Math.min(items.length, FIRST_CARDS), focused);
    if (items.length > FIRST_CARDS) afterFirstFrame(generation, function () {
      appendCards(items, FIRST_CARDS, items.length, focused);
    });
  }

  // Runs draw once, after the frame that shows what is built now (or after
  // REST_CARDS_MS without a frame), unless another result or page was drawn
  // meanwhile (that one has drawn these cards or dropped them).
  function afterFirstFrame(generation, draw) {
    var done = false;
    function run() {
      if (done) return;
      done = true;
      if (generation === state.renderGeneration) draw();
    }
    // A callback of the frame runs before the frame is drawn; a timer set
    // there runs after it.
    window.requestAnimationFrame(function () { setTimeout(run, 0); });
    setTimeout(run, REST_CARDS_MS);
  }

  // A further page: its cards go after the ones shown, which stay as they
  // are (focus, selection, an open menu). Building only the new cards keeps
  // each 更多 as quick as the first page, however many are shown.
  function appendPageCards() {
    ++state.renderGeneration;  // the first page's later cards, if still to come, are drawn here
    var from = ui.cards.children.length;
    var focused = -1;
    if (focusedCardIndex() >= 0) {
      state.focusAfterMore = -1;
    } else if (state.focusAfterMore >= 0 && state.focusAfterMore < state.items.length) {
      focused = state.focusAfterMore;
      state.focusAfterMore = -1;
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

  page.renderCards = renderCards;
  page.appendPageCards = appendPageCards;
  page.cardOf = cardOf;
  page.setRovingCard = setRovingCard;
  page.focusCard = focusCard;
  page.noteInput = noteInput;
  page.onCardFocusIn = onCardFocusIn;
  page.onCardFocusOut = onCardFocusOut;
}(window.TarvPage));
