// The limits of every tool run, on the real program. Its limits are minutes and gigabytes, so the
// program is started with lower ones (VANTREL_TOOL_TIME_LIMIT_MS, VANTREL_TOOL_MEMORY_LIMIT_MB,
// which may only lower them). A Ruby Sass stylesheet that loops for ever and one that doubles a
// string, a Liquid page that doubles a captured string and a collection entry that takes kramdown
// too long are each ended at their limit with one issue that names the limit; the next save
// compiles, the next page renders, and the warm Ruby that served them goes on. An entry nested
// 2,000 deep, or one that kramdown takes too long over, fails alone: the entry beside it is
// indexed.
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { App, get, makeProject, requireProgramOrSkip } = require('./app');
const { waitFor } = require('./browser');

requireProgramOrSkip();

// The time limit leaves a loaded machine room to reach the memory limit first in the cases that
// grow.
const TIME_MS = 20000;
const MEMORY_MB = 200;
const LIMITS = { VANTREL_TOOL_TIME_LIMIT_MS: String(TIME_MS), VANTREL_TOOL_MEMORY_LIMIT_MB: String(MEMORY_MB) };
const PAST_TIME = `did not finish within ${TIME_MS / 1000} seconds and was stopped`;
const PAST_MEMORY = `went past its memory limit of ${MEMORY_MB} MB and was stopped`;

// Stylesheets that never end by themselves, and the limits that may end each: the loop makes
// garbage as it goes, so on a busy machine Ruby's heap can pass the memory limit before the time
// limit comes; the doubled string always meets the memory limit first.
const STYLES = [
  ['loop', '$i: 0; @while $i < 1 { $j: $i; }\n', [PAST_TIME, PAST_MEMORY]],
  ['double', '$s: "xxxxxxxx"; @for $i from 1 through 40 { $s: $s + $s; } a { b: str-length($s); }\n', [PAST_MEMORY]],
];

const DOUBLING_PAGE = '{% capture s %}xxxxxxxx{% endcapture %}{% for i in (1..40) %}' +
  '{% capture s %}{{ s }}{{ s }}{% endcapture %}{% endfor %}{{ s | size }}';

function entry(title, body) {
  return `---\ntitle: ${title}\ndate: 2024-03-01\npublished: true\n---\n\n${body}\n`;
}

// The warm Rubies the program runs: its children started on warm_ruby.rb.
function warmRubies(parent) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent && cmdline.includes('warm_ruby.rb')) found.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return found.sort();
}

async function main() {
  const app = new App();
  try {
    await makeProject(app);
    const settings = JSON.parse(fs.readFileSync(app.file('vantrel.json'), 'utf8'));
    fs.writeFileSync(app.file('vantrel.json'), JSON.stringify(Object.assign(settings, { preprocessorLocations: ['css'] })));
    const r = app.project + '/';
    const blog = path.join(app.project, 'collections', 'blog');
    fs.mkdirSync(blog, { recursive: true });
    fs.writeFileSync(path.join(blog, 'plain.md'), entry('Plain', 'Plain text.'));
    fs.writeFileSync(path.join(blog, 'deep.md'), entry('Deep', '> '.repeat(2000) + 'x'));
    fs.writeFileSync(app.file('templates/double.liquid'), DOUBLING_PAGE);
    fs.writeFileSync(app.file('templates/plain.liquid'), 'sum {{ 1 | plus: 1 }}');
    await app.start([], { env: LIMITS });
    const indexed = () => {
      try {
        return JSON.stringify(JSON.parse(fs.readFileSync(path.join(app.project, 'collections', '.cache', 'indexed.json'), 'utf8')));
      } catch {
        return '';
      }
    };

    // The entry nested too deep is an issue of its own; the one beside it is indexed.
    await app.logged(`issue (collection) ${blog}/deep.md: `);
    assert.ok(indexed().includes('"plain"'), `the plain entry is indexed: ${indexed()}`);
    assert.ok(!indexed().includes('"deep"'), 'the deep entry is not indexed');

    // The warm Ruby that the collections run started; the same one serves after every case.
    const rubies = await waitFor(app.events, () => warmRubies(app.child.pid).length && warmRubies(app.child.pid),
      'a warm Ruby', 60000);

    for (const [name, source, limits] of STYLES) {
      const issue = `issue (Sass) ${r}css/${name}.scss: `;
      fs.writeFileSync(app.file(`css/${name}.scss`), source);
      await app.logged(issue, 1, TIME_MS + 30000);
      assert.ok(app.log.split('\n').some((l) => l.startsWith(issue) && limits.some((limit) => l.includes(limit))),
        `${name}.scss: the issue names a limit of ${limits.join(' or ')}`);
      fs.writeFileSync(app.file(`css/${name}.scss`), 'a { b: c; }\n');
      await waitFor(app.events, () => {
        try {
          return fs.readFileSync(app.file(`css/${name}.css`), 'utf8').includes('b: c');
        } catch {
          return false;
        }
      }, `${name}.css compiled after the fix`, 30000);
      assert.strictEqual(app.count(issue), 1, `${name}.scss: one issue`);
    }

    // A Liquid page that doubles a string is ended at the memory limit; the next page renders.
    const doubled = await get(app.port, '/double');
    assert.ok(doubled.body.includes(PAST_MEMORY), `the page names the limit: ${doubled.body.slice(0, 400)}`);
    const plain = await get(app.port, '/plain');
    assert.strictEqual(plain.status, 200);
    assert.ok(plain.body.includes('sum 2'), plain.body.slice(0, 400));

    // A collection entry that takes kramdown too long is stopped at its own limit (half the run's)
    // and is an issue of its own; the others stay indexed, and the pass goes on.
    fs.writeFileSync(path.join(blog, 'slow.md'), entry('Slow', '*a '.repeat(3000)));
    await app.logged(`issue (collection) ${blog}/slow.md: Rendering this entry did not finish within ` +
      `${TIME_MS / 2000} seconds and was stopped`, 1, TIME_MS + 30000);
    assert.ok(indexed().includes('"plain"'), `the plain entry stays indexed: ${indexed()}`);
    fs.writeFileSync(app.file('css/after.scss'), 'p { q: r; }\n');
    await waitFor(app.events, () => fs.existsSync(app.file('css/after.css')), 'after.css compiled', 30000);
    fs.writeFileSync(path.join(blog, 'slow.md'), entry('Slow', 'Quick now.'));
    await waitFor(app.events, () => indexed().includes('"slow"'), 'the mended entry indexed', 30000);

    assert.deepStrictEqual(warmRubies(app.child.pid).filter((pid) => rubies.includes(pid)), rubies,
      'the warm Ruby goes on serving');
    console.log('ok');
  } catch (e) {
    console.log(app.log);
    throw e;
  } finally {
    await app.stop();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
