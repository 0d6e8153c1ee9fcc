// The article pane's marks, run by the program in the shown page (in a script world
// of its own, apart from anything the page might carry): the review's keywords
// marked and unmarked, the next keyword found and selected, the user's manual
// highlighter, and the page as it is written back into the article's record.
//
// Every operation takes the document and a plain request object (the pane passes
// it as JSON data) and returns a plain object. The page's own names are never taken
// for the platform's: an element named "body" or "createElement" shadows the
// document's members, and a form's fields shadow the form's ("parentNode"), so the
// operations read the document and walk the tree through the platform's own
// accessors. Text is searched as it reads on the
// screen: runs of white space count as one blank, letter case is ignored, and no
// match runs from one block (paragraph, cell, list item, line break) into the next.
var cvMarks = (function () {
  'use strict';

  var SKIPPED = { SCRIPT: 1, STYLE: 1, NOSCRIPT: 1, TEXTAREA: 1, TITLE: 1, HEAD: 1, SELECT: 1, OPTION: 1 };
  var BLOCKS = {
    ADDRESS: 1, ARTICLE: 1, ASIDE: 1, BLOCKQUOTE: 1, BR: 1, CAPTION: 1, DD: 1, DIV: 1, DL: 1, DT: 1,
    FIELDSET: 1, FIGCAPTION: 1, FIGURE: 1, FOOTER: 1, FORM: 1, H1: 1, H2: 1, H3: 1, H4: 1, H5: 1, H6: 1,
    HEADER: 1, HR: 1, IMG: 1, LI: 1, MAIN: 1, NAV: 1, OL: 1, P: 1, PRE: 1, SECTION: 1, TABLE: 1, TD: 1,
    TH: 1, TR: 1, UL: 1
  };
  var BOUNDARY = '\u0001';
  var WORD = /[\p{L}\p{N}_]/u;
  var SPACE = /[ \t\n\r\f\u00a0]/;

  // The platform's own accessor or method `name` of `obj`, found on its prototypes
  // (never among the names a page gives its elements), cached per name for nodes.
  function platformMember(obj, name) {
    for (var p = Object.getPrototypeOf(obj); p; p = Object.getPrototypeOf(p)) {
      var d = Object.getOwnPropertyDescriptor(p, name);
      if (d) return d;
    }
    return null;
  }
  var nodeGetters = {};
  function nodeValue(node, name) {
    var get = nodeGetters[name];
    if (!get) {
      var d = platformMember(node, name);
      get = nodeGetters[name] = d && d.get ? d.get : function () { return undefined; };
    }
    return get.call(node);
  }
  function nodeCall(node, name) {
    var d = platformMember(node, name);
    return d.value.apply(node, Array.prototype.slice.call(arguments, 2));
  }
  function parentOf(node) { return nodeValue(node, 'parentNode'); }
  function typeOf(node) { return nodeValue(node, 'nodeType'); }
  function nameOf(node) { return String(nodeValue(node, 'nodeName')).toUpperCase(); }

  // The document as the operations use it, every member read from the platform.
  function safeDocument(doc) {
    function value(name) {
      var d = platformMember(doc, name);
      return d ? (d.get ? d.get.call(doc) : d.value) : undefined;
    }
    function method(name) {
      var d = platformMember(doc, name);
      return function () { return d.value.apply(doc, arguments); };
    }
    return {
      body: value('body'),
      doctype: value('doctype'),
      documentElement: value('documentElement'),
      createElement: method('createElement'),
      createRange: method('createRange'),
      createTreeWalker: method('createTreeWalker'),
      getSelection: method('getSelection'),
      getElementsByTagName: method('getElementsByTagName')
    };
  }

  function lower(ch) {
    var l = ch.toLowerCase();
    return l.length === ch.length ? l : ch;
  }

  function skipped(node) {
    for (var n = parentOf(node); n && typeOf(n) === 1; n = parentOf(n)) {
      if (SKIPPED[nameOf(n)]) return true;
    }
    return false;
  }

  // Elements that end a line without being a block around text.
  var BREAKS = { BR: 1, HR: 1, IMG: 1 };

  function blockOf(node, body) {
    for (var n = parentOf(node); n && n !== body; n = parentOf(n)) {
      if (typeOf(n) === 1 && BLOCKS[nameOf(n)]) return n;
    }
    return body;
  }

  // The body's text as read: `text` (lower-cased, white space runs as one blank,
  // blocks separated by BOUNDARY) and, for each of its characters, the text node and
  // offset it came from (null for a boundary).
  function readText(doc) {
    var body = doc.body;
    var text = [], where = [];
    if (!body) return { text: '', where: where };
    var walker = doc.createTreeWalker(body, 1 | 4, null);
    var pendingBoundary = false, lastBlock = null;
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (typeOf(node) === 1) {
        if (BREAKS[nameOf(node)]) pendingBoundary = true;
        continue;
      }
      if (skipped(node)) continue;
      var block = blockOf(node, body);
      if (lastBlock !== null && block !== lastBlock) pendingBoundary = true;
      lastBlock = block;
      var data = node.data;
      for (var i = 0; i < data.length; i++) {
        var ch = data.charAt(i);
        var last = text.length ? text[text.length - 1] : BOUNDARY;
        if (SPACE.test(ch)) {
          if (pendingBoundary || last === ' ' || last === BOUNDARY) continue;
          ch = ' ';
        } else if (pendingBoundary) {
          if (last !== BOUNDARY) {
            text.push(BOUNDARY);
            where.push(null);
          }
          pendingBoundary = false;
        }
        text.push(lower(ch));
        where.push({ node: node, offset: i });
      }
    }
    return { text: text.join(''), where: where };
  }

  function isWordAt(text, i) {
    return i >= 0 && i < text.length && text.charAt(i) !== BOUNDARY && WORD.test(text.charAt(i));
  }

  // Start offsets of the term in the read text from `from` on; whole words only when
  // asked. Matches do not overlap.
  function findAll(text, term, wholeWord, from) {
    var found = [];
    if (!term) return found;
    var at = text.indexOf(term, from || 0);
    while (at >= 0) {
      var end = at + term.length;
      if (!wholeWord || (!isWordAt(text, at - 1) && !isWordAt(text, end))) {
        found.push(at);
        at = text.indexOf(term, end);
      } else {
        at = text.indexOf(term, at + 1);
      }
    }
    return found;
  }

  function normaliseTerm(term) {
    var out = '';
    for (var i = 0; i < term.length; i++) {
      var ch = term.charAt(i);
      if (SPACE.test(ch)) {
        if (out.length && out.charAt(out.length - 1) !== ' ') out += ' ';
      } else {
        out += lower(ch);
      }
    }
    return out.replace(/ $/, '');
  }

  // The pieces of text nodes a match covers: [{node, start, end}] in document order.
  function pieces(where, start, length) {
    var list = [];
    for (var i = start; i < start + length; i++) {
      var w = where[i];
      if (!w) continue;
      var last = list.length ? list[list.length - 1] : null;
      if (last && last.node === w.node) last.end = w.offset + 1;
      else list.push({ node: w.node, start: w.offset, end: w.offset + 1 });
    }
    return list;
  }

  function wrapPiece(doc, piece, makeSpan) {
    var middle = piece.node.splitText(piece.start);
    middle.splitText(piece.end - piece.start);
    var span = makeSpan(middle.data);
    nodeCall(parentOf(middle), 'replaceChild', span, middle);
    span.appendChild(middle);
    if (middle.data === ' ') middle.data = '\u00a0';
    return span;
  }

  // Replaces an element by its children.
  function dissolve(el) {
    var parent = parentOf(el);
    if (!parent) return;
    while (el.firstChild) nodeCall(parent, 'insertBefore', el.firstChild, el);
    nodeCall(parent, 'removeChild', el);
    nodeCall(parent, 'normalize');
  }

  function spans(root) {
    return Array.prototype.slice.call(root.getElementsByTagName('span'));
  }

  function removeSpansById(doc, id) {
    spans(doc).forEach(function (s) { if (s.id === id) dissolve(s); });
  }

  function removeSpansByPrefix(root, prefix) {
    spans(root).forEach(function (s) { if (s.id.substring(0, prefix.length) === prefix) dissolve(s); });
  }

  // Marks every occurrence of one term; `anywhere` also inside longer words.
  function highlightTerm(doc, term, anywhere, style, id) {
    removeSpansById(doc, id);
    var read = readText(doc);
    var t = normaliseTerm(term);
    var starts = findAll(read.text, t, !anywhere, 0);
    var all = [];
    starts.forEach(function (s) { all = all.concat(pieces(read.where, s, t.length)); });
    for (var i = all.length - 1; i >= 0; i--) {
      wrapPiece(doc, all[i], function () {
        var span = doc.createElement('span');
        span.id = id;
        span.setAttribute('style', style);
        return span;
      });
    }
    return starts.length;
  }

  function highlightKeywords(doc, request) {
    var count = 0;
    (request.terms || []).forEach(function (term, i) {
      var anywhere = term.indexOf('*') >= 0;
      count += highlightTerm(doc, term.replace(/\*/g, ''), anywhere, request.style, 'mCVHighlight' + i);
    });
    return { marks: count };
  }

  function removeKeywordMarks(doc) {
    removeSpansByPrefix(doc, 'mCVHighlight');
    return {};
  }

  function rangeOf(doc, where, start, length) {
    var list = pieces(where, start, length);
    var range = doc.createRange();
    range.setStart(list[0].node, list[0].start);
    range.setEnd(list[list.length - 1].node, list[list.length - 1].end);
    return range;
  }

  function select(doc, range) {
    var selection = doc.defaultView ? doc.defaultView.getSelection() : doc.getSelection();
    if (selection) {
      selection.removeAllRanges();
      selection.addRange(range);
    }
    var el = typeOf(range.startContainer) === 1 ? range.startContainer : parentOf(range.startContainer);
    if (el && typeof el.scrollIntoView === 'function') el.scrollIntoView(true);
  }

  // The next occurrence of any term after the last one found (request.bookmark, the
  // read-text offset of that occurrence within request.page; -1 for none): the one
  // that starts first, the earlier term on a tie. Past the last one the search starts
  // again from the top; a page without any gives a beep.
  function findNext(doc, request) {
    var read = readText(doc);
    var bookmark = request.bookmark;
    if (bookmark === undefined || bookmark === null || request.bookmarkPage !== request.page) bookmark = -1;
    var restarted = false;
    for (;;) {
      var best = -1, bestLength = 0;
      (request.terms || []).forEach(function (term) {
        var whole = term.indexOf('*') >= 0 || term.indexOf(' ') >= 0;
        var t = normaliseTerm(term.replace(/\*/g, ''));
        var hit = findAll(read.text, t, whole, bookmark + 1);
        if (hit.length && (best < 0 || hit[0] < best)) {
          best = hit[0];
          bestLength = t.length;
        }
      });
      if (best >= 0) {
        select(doc, rangeOf(doc, read.where, best, bestLength));
        return { found: true, beep: false, bookmark: best, bookmarkPage: request.page };
      }
      if (bookmark >= 0) {
        bookmark = -1;
        restarted = true;
        continue;
      }
      return { found: false, beep: !restarted, bookmark: -1, bookmarkPage: '' };
    }
  }

  function currentRange(doc) {
    var selection = doc.defaultView ? doc.defaultView.getSelection() : doc.getSelection();
    if (!selection || selection.rangeCount === 0) return null;
    return selection.getRangeAt(0);
  }

  function rangeHtml(doc, range) {
    var box = doc.createElement('div');
    box.appendChild(range.cloneContents());
    return box.innerHTML;
  }

  // The user's highlighter: wraps the selection in a mark of the chosen colour. A
  // selection holding a paragraph tag is refused with a beep (a mark never spans
  // paragraphs).
  function manualMark(doc, request) {
    var range = currentRange(doc);
    if (!range || range.collapsed) return { changed: false, beep: false };
    var html = rangeHtml(doc, range);
    if (html.indexOf('<P') >= 0 || html.indexOf('<p') >= 0) return { changed: false, beep: true, refused: true };
    var span = doc.createElement('span');
    span.id = 'CVManual';
    span.setAttribute('style', 'background-color: ' + request.colour);
    span.appendChild(range.extractContents());
    range.insertNode(span);
    var after = doc.createRange();
    after.setStartAfter(span);
    after.collapse(true);
    var selection = doc.defaultView ? doc.defaultView.getSelection() : doc.getSelection();
    if (selection) {
      selection.removeAllRanges();
      selection.addRange(after);
    }
    return { changed: true, beep: false };
  }

  // Removes the manual mark around the caret: the first SPAN above it, when it is one.
  function removeManualMark(doc) {
    var range = currentRange(doc);
    if (!range) return { changed: false };
    var node = range.commonAncestorContainer;
    if (typeOf(node) !== 1) node = parentOf(node);
    while (node && typeOf(node) === 1 && nameOf(node) !== 'SPAN') node = parentOf(node);
    if (!node || typeOf(node) !== 1) return { changed: false };
    if (node.id.substring(0, 4) !== 'CVManual'.substring(0, 4)) return { changed: false };
    dissolve(node);
    return { changed: true };
  }

  function doctypeText(doc) {
    var dt = doc.doctype;
    if (!dt) return '';
    var text = '<!DOCTYPE ' + dt.name;
    if (dt.publicId) text += ' PUBLIC "' + dt.publicId + '"';
    if (dt.systemId) text += (dt.publicId ? ' "' : ' SYSTEM "') + dt.systemId + '"';
    return text + '>';
  }

  // The page as it is stored: without what the program put into it for showing (the
  // page policy, its quiet-page and highlight scripts, the keyword marks and the
  // find anchor); the user's manual marks stay.
  function savePage(doc) {
    var root = doc.documentElement.cloneNode(true);
    Array.prototype.slice.call(root.getElementsByTagName('meta')).forEach(function (m) {
      if (m.id === 'cv-page-policy') m.parentNode.removeChild(m);
    });
    Array.prototype.slice.call(root.getElementsByTagName('script')).forEach(function (s) {
      var code = s.text || s.textContent || '';
      if (code.indexOf('cv_print=window.print') >= 0 || code.indexOf('function qmmagic(') >= 0)
        s.parentNode.removeChild(s);
    });
    removeSpansByPrefix(root, 'mCVHighlight');
    spans(root).forEach(function (s) {
      var style = (s.getAttribute('style') || '').replace(/\s/g, '');
      if (s.id === 'CVManual' && style.indexOf('font-weight:bold') === 0) dissolve(s);
    });
    Array.prototype.slice.call(root.getElementsByTagName('a')).forEach(function (a) {
      if (a.getAttribute('name') === 'cvfind') dissolve(a);
    });
    return { html: doctypeText(doc) + root.outerHTML };
  }

  // What the editor starts from: the selection's HTML when it holds any text, and the
  // body's outer HTML.
  function editorSource(doc) {
    var range = currentRange(doc);
    var selection = range && range.toString() !== '' ? rangeHtml(doc, range) : '';
    return { selection: selection, body: doc.body ? doc.body.outerHTML : '' };
  }

  function entry(operation) {
    return function (doc, request) { return operation(safeDocument(doc), request); };
  }

  return {
    editorSource: entry(editorSource),
    highlightKeywords: entry(highlightKeywords),
    removeKeywordMarks: entry(removeKeywordMarks),
    findNext: entry(findNext),
    manualMark: entry(manualMark),
    removeManualMark: entry(removeManualMark),
    savePage: entry(savePage)
  };
})();
