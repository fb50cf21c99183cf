// What a search result is: the program's percent-encoded path becomes an
// item with its name, kind and colour.
(function (page) {
  'use strict';

  var textOf = page.textOf;
  var isObject = page.isObject;
  var normalizeExt = page.normalizeExt;
  var nonEmpty = page.nonEmpty;
  var RUNNABLE_EXTS = page.RUNNABLE_EXTS;
  var KIND_LABELS = page.KIND_LABELS;

  function basenameFromPath(path) {
    var text = textOf(path).replace(/\\/g, '/');
    var slash = text.lastIndexOf('/');
    return slash < 0 ? text : text.slice(slash + 1);
  }

  function extFromPath(path) {
    var base = basenameFromPath(path);
    var dot = base.lastIndexOf('.');
    if (dot <= 0 || dot === base.length - 1) return '';
    return normalizeExt(base.slice(dot));
  }

  function isRunnablePath(path) {
    return RUNNABLE_EXTS.indexOf(extFromPath(path)) >= 0;
  }

  function iconFromExt(ext) {
    var e = normalizeExt(ext);
    if (!e) return '文件';
    if (Object.prototype.hasOwnProperty.call(KIND_LABELS, e)) return KIND_LABELS[e];
    return e.slice(1).toUpperCase();
  }

  function decodePath(encoded) {
    var text = textOf(encoded);
    if (!text) return '';
    try {
      return decodeURIComponent(text);
    } catch (e) {
      return decodeLoosely(text);
    }
  }

  // A name on disk may hold bytes that are no UTF-8. Its escapes then read
  // with U+FFFD in place of those bytes, so that the name stays readable
  // (the encoded text remains the item's key, and what the program opens).
  // Text that is not percent-encoding at all is shown as it is.
  function decodeLoosely(text) {
    if (/%(?![0-9A-Fa-f]{2})/.test(text)) return text;
    var encoder = new TextEncoder();
    var chunks = [];
    var size = 0;
    text.split(/((?:%[0-9A-Fa-f]{2})+)/).forEach(function (part, i) {
      var bytes;
      if (i % 2 === 1) {
        bytes = new Uint8Array(part.length / 3);
        for (var j = 0; j < bytes.length; j++) bytes[j] = parseInt(part.substr(j * 3 + 1, 2), 16);
      } else {
        bytes = encoder.encode(part);
      }
      chunks.push(bytes);
      size += bytes.length;
    });
    var all = new Uint8Array(size);
    var at = 0;
    chunks.forEach(function (bytes) {
      all.set(bytes, at);
      at += bytes.length;
    });
    return new TextDecoder('utf-8').decode(all);
  }

  function hydrateItem(raw) {
    if (isObject(raw) && nonEmpty(raw.path) && nonEmpty(raw.name)) {
      var kept = Object.assign({}, raw);
      kept.path = textOf(raw.path);
      kept.pathEncoded = nonEmpty(raw.pathEncoded) ? textOf(raw.pathEncoded) : encodeURIComponent(kept.path);
      return kept;
    }
    var encoded;
    if (isObject(raw)) {
      if (nonEmpty(raw.pathEncoded)) encoded = textOf(raw.pathEncoded);
      else if (nonEmpty(raw.path)) encoded = textOf(raw.path);
      else encoded = '';
    } else {
      encoded = textOf(raw);
    }
    var path = decodePath(encoded);
    if (!path) return null;
    var ext = extFromPath(path);
    var runnable = RUNNABLE_EXTS.indexOf(ext) >= 0;
    return {
      name: basenameFromPath(path) || '(无名称)',
      path: path,
      pathEncoded: encoded,
      ext: ext,
      runnable: runnable,
      color: runnable ? 'blue' : 'pink',
      icon: iconFromExt(ext)
    };
  }

  page.decodePath = decodePath;
  page.hydrateItem = hydrateItem;
}(window.TarvPage));
