// The article pane's mark script on fixture pages (node with jsdom): keyword marks
// and their removal, whole words against "*" terms, the find order and its wrap, the
// manual highlighter and the page as it is saved.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { JSDOM } = require('jsdom');

const source = fs.readFileSync(path.join(__dirname, '../../src/panes/ui/article_marks.js'), 'utf8');
const cvMarks = new Function(source + '\nreturn cvMarks;')();

const STYLE = 'color: #FFFFFF; background-color: #3399FF';

function page(body, head) {
  const dom = new JSDOM('<!DOCTYPE html><html><head>' + (head || '') + '</head><body>' + body + '</body></html>');
  return dom.window.document;
}

function marks(doc, id) {
  return Array.from(doc.getElementsByTagName('span')).filter((s) => s.id === id).map((s) => s.textContent);
}

function selectText(doc, node, start, endNode, end) {
  const range = doc.createRange();
  range.setStart(node, start);
  range.setEnd(endNode || node, end);
  const selection = doc.defaultView.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

const tests = [];
function test(name, fn) { tests.push({ name, fn }); }

test('keywords: whole words, phrases, and "*" terms inside words', () => {
  const doc = page('<p>L\'economia e l\'economico, la macroeconomia. Econom.</p><p>Roma, via Appia.</p><p>Romano</p>');
  const result = cvMarks.highlightKeywords(doc, { terms: ['roma', 'via appia', '*econom'], style: STYLE });
  assert.deepStrictEqual(marks(doc, 'mCVHighlight0'), ['Roma']);
  assert.deepStrictEqual(marks(doc, 'mCVHighlight1'), ['via Appia']);
  assert.deepStrictEqual(marks(doc, 'mCVHighlight2'), ['econom', 'econom', 'econom', 'Econom']);
  assert.strictEqual(result.marks, 6);
  assert.strictEqual(doc.getElementById('mCVHighlight0').getAttribute('style'), STYLE);
});

test('keywords: marked twice, unmarked once, the text as it was', () => {
  const doc = page('<p>La borsa di <b>Milano</b> e la borsa.</p>');
  const before = doc.body.innerHTML;
  cvMarks.highlightKeywords(doc, { terms: ['borsa'], style: STYLE });
  cvMarks.highlightKeywords(doc, { terms: ['borsa'], style: STYLE });
  assert.deepStrictEqual(marks(doc, 'mCVHighlight0'), ['borsa', 'borsa']);
  cvMarks.removeKeywordMarks(doc);
  assert.strictEqual(doc.getElementsByTagName('span').length, 0);
  assert.strictEqual(doc.body.innerHTML, before);
});

test('keywords: across inline tags and white space, never across blocks', () => {
  const doc = page('<p>bor<b>sa</b></p><p>via\n   appia</p><p>via</p><p>appia</p><div>roma<br>nord</div>');
  const result = cvMarks.highlightKeywords(doc, { terms: ['borsa', 'via appia', 'roma nord'], style: STYLE });
  assert.deepStrictEqual(marks(doc, 'mCVHighlight0'), ['bor', 'sa']);
  assert.deepStrictEqual(marks(doc, 'mCVHighlight1'), ['via\n   appia']);
  assert.deepStrictEqual(marks(doc, 'mCVHighlight2'), []);
  assert.strictEqual(result.marks, 2);
});

test('keywords: scripts, styles and the title are not searched', () => {
  const doc = page('<script>var borsa;</script><style>.borsa{}</style><p>borsa</p>', '<title>borsa</title>');
  assert.strictEqual(cvMarks.highlightKeywords(doc, { terms: ['borsa'], style: STYLE }).marks, 1);
});

function selected(doc) { return doc.defaultView.getSelection().toString(); }

test('find: page order across terms, then back to the top', () => {
  const doc = page('<p>a Borsa b</p><p>c roma d borsa</p>');
  const request = { terms: ['borsa', 'roma'], bookmark: -1, page: 'file:///t/CVT00001.HTML', bookmarkPage: '' };
  const seen = [];
  for (let i = 0; i < 4; i++) {
    const r = cvMarks.findNext(doc, request);
    assert.strictEqual(r.found, true);
    assert.strictEqual(r.beep, false);
    seen.push(selected(doc) + '@' + r.bookmark);
    request.bookmark = r.bookmark;
    request.bookmarkPage = r.bookmarkPage;
  }
  assert.deepStrictEqual(seen, ['Borsa@2', 'roma@12', 'borsa@19', 'Borsa@2']);
});

test('find: a tie keeps the earlier term; a page without any beeps', () => {
  const doc = page('<p>via appia</p>');
  const r = cvMarks.findNext(doc, { terms: ['appia', 'via appia', 'via'], bookmark: -1, page: 'p' });
  assert.strictEqual(selected(doc), 'via appia');
  assert.strictEqual(r.bookmark, 0);
  const none = cvMarks.findNext(page('<p>nulla</p>'), { terms: ['borsa'], bookmark: -1, page: 'p' });
  assert.deepStrictEqual([none.found, none.beep], [false, true]);
  const after = cvMarks.findNext(page('<p>nulla</p>'), { terms: ['borsa'], bookmark: 3, page: 'p', bookmarkPage: 'p' });
  assert.deepStrictEqual([after.found, after.beep], [false, false]);
});

test('find: "*" terms are whole words here, other terms match inside words', () => {
  const doc = page('<p>economia econom</p>');
  cvMarks.findNext(doc, { terms: ['*econom'], bookmark: -1, page: 'p' });
  assert.strictEqual(selected(doc), 'econom');
  assert.strictEqual(doc.defaultView.getSelection().getRangeAt(0).startOffset, 9);
  cvMarks.findNext(doc, { terms: ['econom'], bookmark: -1, page: 'p' });
  assert.strictEqual(doc.defaultView.getSelection().getRangeAt(0).startOffset, 0);
});

test('find: a bookmark of another page starts from the top', () => {
  const doc = page('<p>borsa e borsa</p>');
  const r = cvMarks.findNext(doc, { terms: ['borsa'], bookmark: 8, bookmarkPage: 'other', page: 'this' });
  assert.strictEqual(r.bookmark, 0);
});

test('manual mark: the selection gets the colour; paragraphs are refused', () => {
  const doc = page('<p id="a">uno due tre</p><p id="b">quattro</p>');
  const text = doc.getElementById('a').firstChild;
  selectText(doc, text, 4, null, 7);
  const r = cvMarks.manualMark(doc, { colour: '#FFFF00' });
  assert.deepStrictEqual([r.changed, r.beep], [true, false]);
  const mark = doc.getElementById('CVManual');
  assert.strictEqual(mark.textContent, 'due');
  assert.strictEqual(mark.getAttribute('style'), 'background-color: #FFFF00');
  assert.strictEqual(doc.getElementById('a').textContent, 'uno due tre');

  const before = doc.body.innerHTML;
  selectText(doc, doc.getElementById('a').lastChild, 1, doc.getElementById('b').firstChild, 3);
  const refused = cvMarks.manualMark(doc, { colour: '#00FF00' });
  assert.deepStrictEqual([refused.changed, refused.beep], [false, true]);
  assert.strictEqual(doc.body.innerHTML, before);
});

test('manual mark removal: only the manual mark around the caret', () => {
  const doc = page('<p><span id="CVManual" style="background-color: #FFFF00">uno <b>due</b></span> ' +
                   '<span id="CVManual" style="x"><span id="mCVHighlight0">borsa</span></span></p>');
  selectText(doc, doc.getElementsByTagName('b')[0].firstChild, 1, null, 1);
  assert.strictEqual(cvMarks.removeManualMark(doc).changed, true);
  assert.strictEqual(doc.body.innerHTML.indexOf('#FFFF00'), -1);
  assert.strictEqual(doc.getElementsByTagName('p')[0].textContent, 'uno due borsa');
  selectText(doc, doc.getElementById('mCVHighlight0').firstChild, 2, null, 2);
  assert.strictEqual(cvMarks.removeManualMark(doc).changed, false);
  assert.strictEqual(marks(doc, 'CVManual').length, 1);
});

test('save: what the program added goes, the page and the user\'s marks stay', () => {
  const doc = page(
      '<a name=\'cvfind\'><span id=CVManual style="font-weight:bold;color: #FFFFFF">borsa</span></a> ' +
      '<span id="mCVHighlight1" style="x">roma</span> ' +
      '<span id="CVManual" style="background-color: #FFFF00">mia</span>' +
      '<script>own()</script>' +
      '<SCRIPT FOR=window EVENT=onLoad>function qmmagic(a,b){}</SCRIPT><nframe src="a"></nframe>',
      '<meta id="cv-page-policy" http-equiv="Content-Security-Policy" content="default-src \'none\'">' +
      '<script>cv_print=window.print;</script><title>T</title>');
  const html = cvMarks.savePage(doc).html;
  assert.strictEqual(html,
      '<!DOCTYPE html><html><head><title>T</title></head><body>borsa roma ' +
      '<span id="CVManual" style="background-color: #FFFF00">mia</span><script>own()</script>' +
      '<nframe src="a"></nframe></body></html>');
  assert.ok(doc.getElementById('cv-page-policy'), 'the shown page itself is left alone');
});

test('editor source: the selection\'s HTML, or nothing, and the body', () => {
  const doc = page('<p id="a">uno <b>due</b> tre</p>');
  const text = doc.getElementById('a').firstChild;
  selectText(doc, text, 0, doc.getElementsByTagName('b')[0].firstChild, 3);
  assert.deepStrictEqual(cvMarks.editorSource(doc),
                         { selection: 'uno <b>due</b>', body: '<body><p id="a">uno <b>due</b> tre</p></body>' });
  selectText(doc, text, 2, null, 2);
  assert.strictEqual(cvMarks.editorSource(doc).selection, '');
});

let failed = 0;
for (const t of tests) {
  try {
    t.fn();
    console.log('ok   ' + t.name);
  } catch (e) {
    failed++;
    console.log('FAIL ' + t.name + '\n' + (e && e.stack ? e.stack : e));
  }
}
console.log(tests.length - failed + ' of ' + tests.length + ' passed');
process.exit(failed ? 1 : 0);
