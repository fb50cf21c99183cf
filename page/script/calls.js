// Calls to the program over the bridge (window.TarvGUI) and the replies they
// bring.
(function (page) {
  'use strict';

  // A bridge call (a name and its arguments) as a Promise that also rejects
  // when the bridge is missing.
  function callBridge(name) {
    try {
      return Promise.resolve(window.TarvGUI.call.apply(window.TarvGUI, arguments));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // Calls whose reply the page does not read; a missing bridge is ignored too.
  function callQuietly(name) {
    try {
      var pending = window.TarvGUI.call(name);
      if (pending && typeof pending.catch === 'function') pending.catch(function () {});
    } catch (e) {
      // nothing to report
    }
  }

  function parsePayload(raw) {
    var value = raw;
    if (typeof raw === 'string') {
      try {
        value = JSON.parse(raw);
      } catch (e) {
        value = {};
      }
    }
    return value === undefined || value === null ? {} : value;
  }

  page.callBridge = callBridge;
  page.callQuietly = callQuietly;
  page.parsePayload = parsePayload;
}(window.TarvPage));
