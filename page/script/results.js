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

  // The bytes a percent-encoded path stands for: each escape one byte, any
  // other text as UTF-8 (a '%' that starts no escape is itself).
  function pathBytes(encoded) {
    var out = [];
    var bytes = new TextEncoder().encode(textOf(encoded));
    for (var i = 0; i < bytes.length; i++) {
      var hex = bytes[i] === 0x25 && i + 2 < bytes.length ? String.fromCharCode(bytes[i + 1], bytes[i + 2]) : '';
      if (/^[0-9A-Fa-f]{2}$/.test(hex)) {
        out.push(parseInt(hex, 16));
        i += 2;
      } else {
        out.push(bytes[i]);
      }
    }
    return out;
  }

  // The file:// URI of a result, made from its exact bytes (a name that is
  // no UTF-8 stays that file), for programs that take files: a POSIX path,
  // a Windows drive path or a UNC path; '' for anything else.
  function fileUri(encoded) {
    var bytes = pathBytes(encoded);
    var at = 0;
    var head = 'file://';
    var windows = false;
    var isSep = function (b) { return b === 0x2f || b === 0x5c; };
    if (bytes.length >= 3 && /[A-Za-z]/.test(String.fromCharCode(bytes[0])) && bytes[1] === 0x3a && isSep(bytes[2])) {
      head = 'file:///' + String.fromCharCode(bytes[0]) + ':';
      at = 2;
      windows = true;
    } else if (bytes.length > 2 && bytes[0] === 0x5c && bytes[1] === 0x5c) {
      at = 2;  // \\server\share: the server is the URI's host
      windows = true;
    } else if (bytes[0] !== 0x2f) {
      return '';
    }
    var uri = head;
    for (var i = at; i < bytes.length; i++) {
      var b = bytes[i];
      if (windows && b === 0x5c) b = 0x2f;
      var ch = String.fromCharCode(b);
      if (b < 0x80 && /[A-Za-z0-9\-._~\/]/.test(ch)) uri += ch;
      else uri += '%' + (b < 16 ? '0' : '') + b.toString(16).toUpperCase();
    }
    return uri;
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
  page.fileUri = fileUri;
  page.hydrateItem = hydrateItem;
}(window.TarvPage));
