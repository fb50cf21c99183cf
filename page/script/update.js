// The update check: asking the program, polling for its answer, offering
// the download.
(function (page) {
  'use strict';

  var ui = page.ui;
  var state = page.state;
  var textOf = page.textOf;
  var isObject = page.isObject;
  var show = page.show;
  var hide = page.hide;
  var nonEmpty = page.nonEmpty;
  var setStatus = page.setStatus;

  var TEXT_UPDATE_FAILED = '检查更新失败。';
  var TEXT_NOTICE = '请下载安装程序，关闭当前程序，运行安装程序。';
  var TEXT_BROWSER_FAILED = '无法打开默认浏览器，请手动访问下载地址和官网。';

  var updateBusy = false;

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
    page.callBridge('checkForUpdate', 'manual', 'start').then(function (raw) {
      var data = page.parsePayload(raw);
      if (data.ok && data.pending) {
        pollUpdateResult(Number(data.token) || 0);
        return;
      }
      updateDone(data);
    }).catch(updateFailed);
  }

  function pollUpdateResult(token) {
    page.callBridge('checkForUpdate', 'manual', 'poll', token).then(function (raw) {
      var data = page.parsePayload(raw);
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
    page.callBridge('openUpdateDownload', textOf(info.downloadUrl), textOf(info.siteUrl)).then(function (raw) {
      var data = page.parsePayload(raw);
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

  page.checkForUpdate = checkForUpdate;
  page.openUpdateDownload = openUpdateDownload;
}(window.TarvPage));
