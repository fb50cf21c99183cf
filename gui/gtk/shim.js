(function () {
  // Runs before the bridge script in every frame. WebKitGTK delivers page
  // messages through a script message handler named "tarv"; the bridge posts
  // through window.chrome.webview.postMessage.
  window.chrome = window.chrome || {};
  window.chrome.webview = window.chrome.webview || {};
  window.chrome.webview.postMessage = function (message) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.tarv) handlers.tarv.postMessage(message);
  };
  // WebKitGTK drops the -webkit-app-region property when it parses a style
  // sheet, so the bridge's drag walk would never find a drag region. Pages
  // declare the same value in the custom property --app-region beside it;
  // let the two names the walk asks for read that property when the engine
  // knows neither.
  var proto = window.CSSStyleDeclaration && window.CSSStyleDeclaration.prototype;
  if (proto && proto.getPropertyValue) {
    var read = proto.getPropertyValue;
    proto.getPropertyValue = function (name) {
      var value = read.call(this, name);
      if (value === '' && (name === '-webkit-app-region' || name === 'app-region')) {
        value = String(read.call(this, '--app-region')).trim();
      }
      return value;
    };
  }
})();
