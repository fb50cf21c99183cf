// Selecting blue cards and running the selected ones together.
(function (page) {
  'use strict';

  var ui = page.ui;
  var state = page.state;
  var show = page.show;
  var hide = page.hide;
  var setStatus = page.setStatus;

  var TEXT_RUN_SELECTED = '一键运行已选蓝色文件';

  function setSelected(item, card, checkbox, on) {
    if (on) state.selected.add(item.pathEncoded);
    else state.selected.delete(item.pathEncoded);
    if (checkbox) checkbox.checked = on;
    card.classList.toggle('selected', on);
    card.setAttribute('aria-selected', on ? 'true' : 'false');
    updateRunSelectedButton();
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

  function runSelected() {
    var paths = Array.from(state.selected);
    if (paths.length === 0) return;
    page.callBridge('runSelected', paths).then(function (raw) {
      var data = page.parsePayload(raw);
      if (data.ok) {
        setStatus('已触发运行 ' + (Number(data.count) || 0) + ' 个文件。');
        page.followRun(data.job);
      } else {
        setStatus('没有可运行的已选文件。');
      }
    }).catch(function () {
      setStatus('批量运行失败。');
    });
  }

  page.setSelected = setSelected;
  page.updateRunSelectedButton = updateRunSelectedButton;
  page.runSelected = runSelected;
}(window.TarvPage));
