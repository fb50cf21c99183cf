// What became of an opening: the program answers openFile and runSelected at
// once, and the page asks openStatus about the job until it is done, so
// that a file that could not be opened or run is named on the status line
// with the reason. An opening that worked keeps the line it was given.
(function (page) {
  'use strict';

  var setStatus = page.setStatus;

  var FIRST_ASK_MS = 150;
  var ASK_EVERY_MS = 250;
  // A run of many files takes a while; past this the page stops asking.
  var GIVE_UP_MS = 120000;

  function nameOf(path) {
    var text = page.decodePath(path);
    var cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
    return cut < 0 ? text : text.slice(cut + 1);
  }

  function failureText(failure) {
    // A reason is a short sentence; inside the brackets it needs no full stop.
    var reason = page.textOf(failure && failure.reason).replace(/[。.]$/, '');
    return nameOf(failure && failure.path) + (reason ? '（' + reason + '）' : '');
  }

  // report(data) runs once, with the finished job's status.
  function followOpenJob(job, report) {
    var id = Number(job);
    if (!(id > 0)) return;
    var since = Date.now();
    function ask() {
      page.callBridge('openStatus', id).then(function (raw) {
        var data = page.parsePayload(raw);
        if (!data.ok) return;
        if (data.done) {
          report(data);
        } else if (Date.now() - since < GIVE_UP_MS) {
          window.setTimeout(ask, ASK_EVERY_MS);
        }
      }).catch(function () {});
    }
    window.setTimeout(ask, FIRST_ASK_MS);
  }

  // One file from a card: its failure, if any, replaces the status line.
  function followOpening(job, runnable) {
    followOpenJob(job, function (data) {
      var failed = Array.isArray(data.failed) ? data.failed : [];
      if (failed.length === 0) return;
      setStatus((runnable ? '运行失败: ' : '打开失败: ') + failureText(failed[0]));
    });
  }

  // A run of the selected files: how many started, and the ones that did not.
  function followRun(job) {
    followOpenJob(job, function (data) {
      var failed = Array.isArray(data.failed) ? data.failed : [];
      if (failed.length === 0) return;
      setStatus('已运行 ' + (Number(data.started) || 0) + ' 个文件，' + failed.length + ' 个未能运行: ' +
        failed.map(failureText).join('；'));
    });
  }

  page.followOpening = followOpening;
  page.followRun = followRun;
}(window.TarvPage));
