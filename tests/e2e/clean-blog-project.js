// Turns the clean-blog site template (npm startbootstrap-clean-blog, its dist/ folder) into a
// Vantrel template project: each page becomes templates/<name>.liquid with page links made
// root-relative and extension-less ("about.html" -> "/about", "index.html" -> "/"), every other
// local reference (style-attribute url() included) made root-relative, and css/, js/ and assets/
// copied to the project root.
//
// As a program, for the export benchmark: node clean-blog-project.js DEST [--port N]
//   [--pages N] [--assets N] grows the site to N pages (copies of the post page under
//   templates/posts/) and N extra image assets, each page naming some of them.
'use strict';
const fs = require('fs');
const path = require('path');

const DIST = path.join(__dirname, 'node_modules', 'startbootstrap-clean-blog', 'dist');

function available() {
  return fs.existsSync(path.join(DIST, 'index.html'));
}

const LOCAL = (value) => !/^(?:[a-z][a-z0-9+.-]*:|\/\/|#|\/)/i.test(value) && value !== '';

function convertPage(html, pageNames) {
  const pageLink = (value) => {
    const m = value.match(/^([^?#]*)\.html([?#].*)?$/);
    if (!m || !pageNames.includes(m[1])) return null;
    return (m[1] === 'index' ? '/' : '/' + m[1]) + (m[2] || '');
  };
  html = html.replace(/(\s(?:href|src|action)=)(["'])([^"']*)\2/gi, (all, attr, quote, value) => {
    if (!LOCAL(value)) return all;
    const page = pageLink(value);
    return attr + quote + (page !== null ? page : '/' + value) + quote;
  });
  return html.replace(/url\((["']?)([^"')]+)\1\)/g, (all, quote, value) =>
    LOCAL(value) ? `url(${quote}/${value}${quote})` : all);
}

function makeCleanBlogProject(dest, { port, pages = 0, assets = 0 } = {}) {
  const pageNames = fs.readdirSync(DIST).filter((f) => f.endsWith('.html')).map((f) => f.slice(0, -5));
  fs.mkdirSync(path.join(dest, 'templates'), { recursive: true });
  const converted = {};
  for (const name of pageNames) {
    converted[name] = convertPage(fs.readFileSync(path.join(DIST, name + '.html'), 'utf8'), pageNames);
    fs.writeFileSync(path.join(dest, 'templates', name + '.liquid'), converted[name]);
  }
  for (const dir of ['css', 'js', 'assets']) fs.cpSync(path.join(DIST, dir), path.join(dest, dir), { recursive: true });

  // Growth for the benchmark: more pages, each linked from the home page, and more assets.
  if (assets > 0) {
    const sample = fs.readFileSync(path.join(DIST, 'assets', 'img', 'post-sample-image.jpg'));
    fs.mkdirSync(path.join(dest, 'assets', 'gen'), { recursive: true });
    for (let i = 0; i < assets; i++) fs.writeFileSync(path.join(dest, 'assets', 'gen', `a-${i}.jpg`), sample);
  }
  if (pages > 0) {
    fs.mkdirSync(path.join(dest, 'templates', 'posts'), { recursive: true });
    const links = [];
    for (let i = 0; i < pages; i++) {
      const images = [];
      for (let k = 0; k < 5 && assets > 0; k++) images.push(`<img src="/assets/gen/a-${(i * 5 + k) % assets}.jpg">`);
      const page = converted.post.replace('</article>', images.join('\n') + '\n</article>');
      fs.writeFileSync(path.join(dest, 'templates', 'posts', `post-${i}.liquid`), page);
      links.push(`<a href="/posts/post-${i}">Post ${i}</a>`);
    }
    const index = converted.index.replace('<footer', links.join('\n') + '\n<footer');
    fs.writeFileSync(path.join(dest, 'templates', 'index.liquid'), index);
  }
  const settings = { projectName: 'Blog', type: 'vantrel', serverHostname: '127.0.0.1',
    convertHtml: { relativePaths: true, default: 'index' } };
  if (port) settings.serverPort = port;
  fs.writeFileSync(path.join(dest, 'vantrel.json'), JSON.stringify(settings));
}

module.exports = { makeCleanBlogProject, available, DIST };

if (require.main === module) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? Number(args[i + 1]) : undefined;
  };
  if (!args[0] || !available()) {
    console.error('usage: node clean-blog-project.js DEST [--port N] [--pages N] [--assets N] (needs npm ci)');
    process.exit(2);
  }
  makeCleanBlogProject(args[0], { port: option('--port'), pages: option('--pages') || 0, assets: option('--assets') || 0 });
}
