import { test } from 'node:test';
import assert from 'node:assert/strict';
import { filePath, fixCss, fixModule, typeOf } from '../../../web/runtime/guest/rewrite.js';

test('filePath maps a reference to its package path, or to none', () => {
  // [reference, base, package path, the fault it would catch]
  for (const [src, base, want, fault] of [
    ['x.css', 'index.html', 'x.css', 'a plain relative reference'],
    ['./js/app.js', 'index.html', 'js/app.js', './ from the entry'],
    ['../../x.css', 'a/b.html', 'x.css', '.. climbing above the root'],
    ['/img/p.png', 'a/b.html', 'img/p.png', 'a leading / not from the root'],
    ['p.png', 'a/b.html', 'a/p.png', 'relative to the folder of the referring file'],
    ['x.css?v=2#top', 'index.html', 'x.css', 'query and fragment kept'],
    ['%D7%90.png', 'index.html', 'א.png', 'percent-encoding not decoded'],
    ['a b.png', 'index.html', 'a b.png', 'a blank not decoded back'],
    ['x.css', 'dir #1/page.html', 'dir #1/x.css', 'a base with # or blank cut short'],
    ['https://cdn.example/x.js', 'index.html', '', 'an absolute address taken as a file'],
    ['  HTTPS://cdn.example/x.js', 'index.html', '', 'scheme test not case-insensitive or not trimmed'],
    ['data:text/css,a', 'index.html', '', 'a data: address'],
    ['blob:abc', 'index.html', '', 'a blob: address'],
    ['//cdn.example/x.js', 'index.html', '', 'a protocol-relative address'],
    ['#icon', 'index.html', '', 'a bare fragment'],
    ['', 'index.html', '', 'an empty reference'],
    ['%E0%A4%A.png', 'index.html', '', 'bad percent-encoding throws'],
    ['https://package.invalid/web/locale/he/a.properties', 'web/viewer.html', 'web/locale/he/a.properties', 'a package address a script built not served'],
    ['HTTPS://PACKAGE.INVALID/a%20b/../x.css', 'index.html', 'x.css', 'a package address not normalised'],
    ['https://package.invalid.example/x.css', 'index.html', '', 'a look-alike host taken for the package'],
    ['https://package.invalid:8443/x.css', 'index.html', '', 'another port taken for the package'],
  ]) {
    assert.equal(filePath(src, base), want, fault);
  }
});

test('typeOf reads the text after the last dot, in any case', () => {
  for (const [path, want] of [
    ['a/b.CSS', 'text/css'], ['x.mjs', 'text/javascript'], ['x.jpg', 'image/jpeg'], ['f.woff2', 'font/woff2'],
    ['noext', 'application/octet-stream'], ['dir.d/file', 'application/octet-stream'], ['x.exe', 'application/octet-stream'],
    ['html', 'text/html'],
  ]) {
    assert.equal(typeOf(path), want, path);
  }
});

const resolver = (known) => (reference, base) => {
  const path = filePath(reference, base);
  return known.includes(path) ? `blob:${path}` : '';
};

test('fixCss rewrites both import forms and url() of package files only', () => {
  const resolve = resolver(['a.css', 'img/p.png', 'css/f.woff']);
  // [style text, base, rewritten, the fault it would catch]
  for (const [text, base, want, fault] of [
    ['@import "a.css";', 'index.html', '@import url("blob:a.css");', 'the string form not turned into url()'],
    ["@IMPORT 'a.css';", 'index.html', '@import url("blob:a.css");', 'case of the keyword'],
    ['@import url(a.css);', 'index.html', '@import url("blob:a.css");', 'the url() form'],
    ['b{background:url( "../img/p.png" )}', 'css/x.css', 'b{background:url("blob:img/p.png")}', 'quoted target with blanks, relative to the sheet'],
    ["@font-face{src:url('f.woff') format('woff')}", 'css/x.css', '@font-face{src:url("blob:css/f.woff") format(\'woff\')}', 'fonts'],
    ['b{background:url(missing.png)}', 'index.html', 'b{background:url(missing.png)}', 'a missing file not left as written'],
    ['b{background:url(data:image/png;base64,AA)}', 'index.html', 'b{background:url(data:image/png;base64,AA)}', 'a data: address touched'],
    ['@import "missing.css";', 'index.html', '@import url("missing.css");', 'a missing import keeps its target'],
  ]) {
    assert.equal(fixCss(text, base, resolve), want, fault);
  }
});

test('fixModule names package modules for the import map and leaves the rest', () => {
  const has = (path) => ['js/a.js', 'js/lib/b.mjs', 'data.json', 'top.js'].includes(path);
  // [script text, base, rewritten, the fault it would catch]
  for (const [text, base, want, fault] of [
    ["import { a } from './a.js';", 'js/main.js', "import { a } from 'lumora:js%2Fa.js';", 'a static import'],
    ['import "./lib/b.mjs"', 'js/main.js', 'import "lumora:js%2Flib%2Fb.mjs"', 'a bare side-effect import'],
    ["const m = await import( './a.js' );", 'js/main.js', "const m = await import( 'lumora:js%2Fa.js' );", 'a dynamic import'],
    ["export * from '../top.js'", 'js/main.js', "export * from 'lumora:top.js'", 'a re-export climbing a folder'],
    ["import x from '/data.json'", 'js/main.js', "import x from 'lumora:data.json'", 'a root path to a JSON file'],
    ["import x from 'lodash'", 'js/main.js', "import x from 'lodash'", 'a bare specifier'],
    ["import x from 'https://cdn.example/x.js'", 'js/main.js', "import x from 'https://cdn.example/x.js'", 'a full address'],
    ["import x from './missing.js'", 'js/main.js', "import x from './missing.js'", 'a specifier naming no file'],
    ["reimport('./a.js'); datafrom('./a.js')", 'js/main.js', "reimport('./a.js'); datafrom('./a.js')", 'a word that only ends in import or from'],
  ]) {
    assert.equal(fixModule(text, base, has), want, fault);
  }
});
