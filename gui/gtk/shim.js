(function (token) {
  // Runs before the bridge script, in the top frame of the program's own page
  // only. WebKitGTK delivers page messages through a script message handler
  // named "tarv"; the bridge posts through window.chrome.webview.postMessage.
  // Every other frame sees that handler too, so each message carries this
  // window's token (kept in this closure, out of reach of other documents)
  // and the host hears nothing without it. Only text is sent: the host acts
  // on nothing else.
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.tarv;
  window.chrome = window.chrome || {};
  window.chrome.webview = window.chrome.webview || {};
  window.chrome.webview.postMessage = function (message) {
    if (handler && typeof message === 'string') handler.postMessage(token + message);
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
})('%TOKEN%');
