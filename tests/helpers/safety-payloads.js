'use strict';
// Markdown written to break out of the renderer's markup: script, handlers,
// unsafe schemes, quotes in attributes. Rendered or pasted, none may leave a
// script-capable node or handler in the page.

const SCHEMES = ['javascript:alert(1)', 'JaVaScRiPt:alert(1)', ' javascript:alert(1)', 'java\tscript:alert(1)',
  '\u0001javascript:alert(1)', '&#106;avascript:alert(1)', '&#x6A;avascript:alert(1)', 'javascript&#58;alert(1)',
  'javascript&colon;alert(1)', 'jav&#x09;ascript:alert(1)', 'java&Tab;script:alert(1)', 'javascript&#58alert&#x28&#x31&#x29', '%6Aavascript:alert(1)', 'vbscript:msgbox(1)',
  'VBScript:x', 'data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==', 'data:image/svg+xml,<svg/onload=alert(1)>',
  'DATA:text/html,x', '//evil.example/x', 'javascript://%0aalert(1)'];

const PAYLOADS = [
  '<script>alert(1)</script>',
  '<img src=x onerror=alert(1)>',
  '<a href="javascript:alert(1)">x</a>',
  '"><svg onload=alert(1)>',
  ...SCHEMES.map((s) => `[x](${s})`),
  ...SCHEMES.map((s) => `![x](${s})`),
  ...SCHEMES.filter((s) => !/\s/.test(s)).map((s) => `see ${s}`),
  '[x](https://e.com/"onmouseover="alert(1))',
  '![x](p.png"onerror="alert(1))',
  '![a" onerror="alert(1)](p.png)',
  '[a" onclick="alert(1)](https://e.com)',
  '[a\'onclick=\'alert(1)](https://e.com)',
  'https://e.com/"><script>alert(1)</script>',
  'https://e.com/\'onmouseover=\'alert(1)',
  '[[a" onclick="alert(1)]]',
  '[[<img src=x onerror=alert(1)>]]',
  '[[Release #4" onclick="x]]',
  '<kbd><img src=x onerror=alert(1)></kbd>',
  '<kbd>"onclick="alert(1)</kbd>',
  '> [!NOTE] <img src=x onerror=alert(1)>',
  '> [!NOTE]- "><script>alert(1)</script>',
  '> [!<script>alert(1)</script>]',
  '> [!x"onclick="y]',
  '```<img src=x onerror=alert(1)>\ncode\n```',
  '```x" onclick="alert(1)\ncode\n```',
  '```js hidden x\n<script>alert(1)</script>\n```',
  '| <script>alert(1)</script> | b |\n|:-:|---|\n| [x](javascript:alert(1)) | <img src=x onerror=alert(1)> |',
  '- [ ] <svg onload=alert(1)>',
  '  a. <iframe src=javascript:alert(1)>',
  '==red:<b onclick=x>x</b>== @@blue:<i>y</i>@@ ||<u onclick=x>||',
  '#tag"onclick=x !high"onclick=x',
  "%%PENDYXLINK0%% 'L0' 'C0' 'A0' [x](https://e.com) 'L1'",
  '![a `b" onerror="alert(1)`](p.png)',
  '[`a`](javascript:alert(1)) [a](`javascript:alert(1)`)',
  '[![x](javascript:alert(1))](javascript:alert(2))',
  '[x](https://e.com/$`$\'$&)',
  '<kbd>[[Ctrl+"onclick=x]]</kbd>',
  '[x](<javascript:alert(1)>)',
  '[x](java\u0000script:alert(1))',
];

module.exports = { SCHEMES, PAYLOADS };
