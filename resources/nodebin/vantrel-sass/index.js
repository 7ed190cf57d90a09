// Compiles one Sass or SCSS file and prints the CSS on standard output, or the error on
// standard error.
//   node vantrel-sass SOURCE DEBUG LOADPATHS
// DEBUG "true" appends an inline source map to the CSS; LOADPATHS are folders joined by ","
// (may be empty). Warnings and deprecation notes are not printed: anything on standard error
// counts as a failed compile.
'use strict';

const [source, debug, loadPaths] = process.argv.slice(2);
if (!source) {
  process.stderr.write('usage: vantrel-sass SOURCE DEBUG LOADPATHS\n');
  process.exit(2);
}

const sass = require('sass');

try {
  const withMap = debug === 'true';
  const result = sass.compile(source, {
    loadPaths: (loadPaths || '').split(',').filter((p) => p !== ''),
    style: 'expanded',
    sourceMap: withMap,
    sourceMapIncludeSources: withMap,
    logger: sass.Logger.silent,
  });
  let css = result.css;
  if (withMap && result.sourceMap) {
    const map = Buffer.from(JSON.stringify(result.sourceMap)).toString('base64');
    css += `\n/*# sourceMappingURL=data:application/json;base64,${map} */`;
  }
  process.stdout.write(css + '\n');
} catch (error) {
  process.stderr.write(String(error && error.message ? error.message : error) + '\n');
  process.exitCode = 1;
}
