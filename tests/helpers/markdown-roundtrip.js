'use strict';
// Round-trip fixtures shared by the jsdom and Chromium tests: notes in
// canonical form (they must come back byte for byte) and [written, canonical]
// pairs.

// Hand-written notes, one per construct group, plus the mended cases.
const CANONICAL_NOTES = [
  'Plain line\nsecond line keeps  inner  spaces\n  and an indented third',
  'A\n\n\nB\n\n\n\nC',
  '# H1\n\n## H2 with **bold**\n\n###### H6',
  '**bold** *italic* ***both*** **bold *italic***\n~~gone~~ ==mark== ==blue:sky== @@ink@@ @@gray:quiet@@\n++under++ H~2~O x^2^ ||secret||',
  'Italic inside bold: **a *b* c** and *a **b** c*',
  '`code **not bold**` and `a && b < c`',
  '[[Ctrl+Shift+K]] [[Esc]] [[Meeting notes]] [[Release #4]] [[my_note_name]] [[__init__]]',
  '!high !med !low #tag #project-x #2024',
  '[docs](https://example.com/a?b=1&c=2) ![plan](img/plan.png) https://example.org/x?y=1&z=2',
  'Same text and address: [notes.md](notes.md) [www.x.com](www.x.com) [mailto:a@b.c](mailto:a@b.c) [HTTP://X.COM](HTTP://X.COM)',
  'Bare https://example.com/path_(x) in text and (https://example.com/p) in parentheses',
  "Bare addresses with quotes and brackets: https://e.com/it's https://e.com/<b> https://e.com/\"q\"",
  'Where a bare address would run on: [https://e.com](https://e.com), x[https://e.com/a](https://e.com/a) ' +
    '**[https://e.com/b](https://e.com/b)** ==[https://e.com/c](https://e.com/c)==',
  'C++ and C++ keep their spaces; so does 2 ^ 3 ^ 4',
  'Entities stay text: &amp; &lt;b&gt; "quotes" \'single\' and a < b > c',
  '- one\n- two\n  - nested\n    - deeper\n- three\n   a subline',
  '1. first\n2. second\n  1. inner\n  2. inner two\n    1. deep\n3. third',
  '- [ ] open\n- [x] done\n  - [ ] nested task\n     subline of nested',
  '- [ ] task\n  - note under a task\n  - another note',
  '- bullet\n  1. numbered under a bullet\n  2. second',
  '1. numbered\n  - bullet under a number',
  '| a | b | c |\n| --- | :---: | ---: |\n| 1 | **2** | `3` |\n| x \\| y | z |  |',
  '```js\nconst a = "<b>";\n\nif (a) { run(); }\n```',
  '```\nplain code\n```',
  '```c++\nint main() {}\n```',
  '```js title\nlet x;\n```',
  '> quoted\n> second line with *em*',
  '> [!TIP] A title with **bold**\n> body line\n> second line',
  '> [!WARNING]-\n> folded body',
  '> [!NOTE]+ Open one\n> body',
  '> [!CUSTOM]\n> custom body',
  '---',
  'Before rule\n\n---\n\nAfter rule',
];

// Written forms and what comes back, from the table of canonical forms;
// a third entry is what a second trip gives when that differs.
const CANONICAL_FORMS = [
  ['* a\n+ b', '- a\n- b'],
  ['3. a\n7. b\n  b. c\n  (c) d', '3. a\n4. b\n  1. c\n  2. d'],
  ['- [X] done', '- [x] done'],
  ['***\n\n___\n\n_ _ _', '---\n\n---\n\n---'],
  ['a|b\n:--|:-:\n1|2|3\n4|', '| a | b |\n| --- | :---: |\n| 1 | 2 |\n| 4 |  |'],
  ['| | b |\n|---|---|', '|   | b |\n| --- | --- |'],
  ['> [!tip] Title', '> [!TIP] Title'],
  ['> a\n>\n> b', '> a\n> b'],
  ['> [!NOTE]\n> a\n>\n> b', '> [!NOTE]\n> a\n> b'],
  ['- a\nText', '- a\n\nText'],
  ['# h\ntext', '# h\n\ntext'],
  ['| a |\n|---|\ntext', '| a |\n| --- |\n\ntext'],
  ['---\ntext', '---\n\ntext'],
  ['> q\ntext', '> q\n\ntext'],
  ['```\nx\n```\ntext', '```\nx\n```\n\ntext'],
  ['__x__ and _y_', '**x** and *y*'],
  ['==yellow:x== @@red:y@@', '==x== @@y@@'],
  ['@@muted:x@@', '@@gray:x@@'],
  ['[[Ctrl + K]]', '[[Ctrl+K]]'],
  ['<kbd>Tab</kbd> <kbd>Meeting</kbd>', '[[Tab]] [[Meeting]]'],
  ['!HIGH and !Urgent', '!high and !urgent'],
  ['[call](tel:+123) [x](javascript:alert(1))', '[call](tel:+123) [x](javascript:alert(1))'],
  ['[a](<b)c>) [d](<e f>)', '[a](b%29c) [d](e%20f)'],
  ['\n\n  lead\n\n\n', 'lead'],
  ['```\n\ncode\n\n```', '```\ncode\n```'],
  ['![x](javascript:alert(1))', '![x](#)'],
  ['[https://a.com/x](https://a.com/x)', 'https://a.com/x'],
  ['- a\n\t- b\n   - c', '- a\n  - b\n  - c'],
  ['- a\n        more', '- a\n   more'],
  ['a\u00A0b', 'a b'],
  // An empty last item keeps its marker alone, which reads back as an empty item.
  ['- a\n- ', '- a\n-'],
  ['- [ ] a\n- [ ] ', '- [ ] a\n- [ ]'],
  ['1. a\n2. \n3. ', '1. a\n2. \n3.'],
  ['1. a\n  1. b\n\n  1. c', '1. a\n  1. b\n\n  1. c'],
  ['  - a\n     sub\n    - b', '- a\n   sub\n  - b'],
  ['A\r\nB\r\n\r\nC\rD', 'A\nB\n\nC\nD'],
];

module.exports = { CANONICAL_NOTES, CANONICAL_FORMS };
