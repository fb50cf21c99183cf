// The about box's line on the index of the local disks: asked when the box
// opens and again every second while it stays open, so that a build's count
// moves.
(function (page) {
  'use strict';

  var ui = page.ui;
  var REFRESH_MS = 1000;
  var timer = null;

  function pad(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // A Unix time as the user's local date and time, to the minute.
  function localTime(seconds) {
    var d = new Date(seconds * 1000);
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes());
  }

  function count(n) {
    return (Number(n) || 0).toLocaleString('zh-CN');
  }

  function describe(data) {
    if (data.state === 'ready') {
      return '索引：已就绪，共 ' + count(data.files) + ' 个文件，最后更新于 ' + localTime(Number(data.updated) || 0) +
        '。整个系统的搜索由索引回答。';
    }
    if (data.state === 'building') return '索引：正在建立，已计入 ' + count(data.filesSoFar) + ' 个文件。';
    if (data.state === 'loading') return '索引：正在载入保存的索引。';
    var why = typeof data.why === 'string' && data.why ? data.why : '原因不明。';
    return '索引：不可用。' + why;
  }

  function aboutShown() {
    return !ui.aboutMask.classList.contains('hidden');
  }

  function refresh() {
    timer = null;
    if (!aboutShown()) return;
    page.callBridge('indexStatus').then(function (raw) {
      ui.aboutIndex.textContent = describe(page.parsePayload(raw));
    }, function () {
      ui.aboutIndex.textContent = describe({ state: 'unavailable', why: '无法询问程序。' });
    }).then(function () {
      if (aboutShown() && timer === null) timer = setTimeout(refresh, REFRESH_MS);
    });
  }

  page.followIndexState = function () {
    if (timer !== null) clearTimeout(timer);
    refresh();
  };
  page.describeIndexState = describe;
}(window.TarvPage));
