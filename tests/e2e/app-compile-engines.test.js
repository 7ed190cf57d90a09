// The real program on copies of tests/fixtures/compile: the Ruby engine choice on the fake Ruby,
// output paths (a name holding ".css.", an output folder, one outside the project) and the debug
// banner, and Ruby Sass itself on maps that mix string and number keys. The checks live in
// app-compile.test.js beside the others.
'use strict';
const { run, rubyEngine, outputs, rubySassMixedKeys } = require('./app-compile.test');

run(rubyEngine, outputs, rubySassMixedKeys);
