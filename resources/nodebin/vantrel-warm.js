// A warm Node: runs the short Node tools beside this file one job at a time, in this one long-lived
// process, so that a job costs neither a Node start nor the loading of its tool's libraries.
//   node vantrel-warm.js
// Requests arrive on standard input, answers leave on standard output, each framed as a 4-byte
// big-endian length and that many bytes:
//   request: JSON {"tool": SCRIPT, "arguments": [...], "folder": DIR, "environment": ["NAME=value", ...],
//            "input": TEXT}  ("input" may be left out)
//   answer:  JSON {"exit": CODE, "out": N, "err": M, "ends": BOOL}, then N bytes of the job's standard
//            output and M bytes of its standard error; or {"crashed": TEXT} when the job died of an
//            uncaught error (its caller runs it again in a Node of its own, for Node's own report).
// "ready" framed the same way tells that the process takes jobs. After an answer with "ends" true,
// or a crash, the process ends by itself (something of the job was still running or it may have
// broken shared state): its caller starts another.
//
// A job runs SCRIPT as `node SCRIPT ARGUMENTS…` would, in FOLDER and with exactly ENVIRONMENT: its
// process.argv, process.exit, process.exitCode, standard streams (standard input reads as TEXT, or
// as empty as /dev/null does) and working folder are the job's for its length. The job ends when it calls
// process.exit, or when nothing it started is still pending (Node's own end of a process). The
// libraries a tool loads at the start (its WARM list) stay loaded; every other module the job
// loads, the command-line layers with their state among them, is loaded afresh for the next job.
'use strict';

const fs = require('fs');
const path = require('path');
const { Readable } = require('stream');
const { createRequire } = require('module');
const { pathToFileURL } = require('url');

const nodebin = __dirname;
const modules = path.join(nodebin, 'node_modules');

// Libraries that stay loaded, per tool, resolved from the tool's script.
const WARM = {
  [path.join(nodebin, 'vantrel-autoprefixer.js')]: ['postcss', 'autoprefixer', 'browserslist', './vantrel-text.js'],
  [path.join(nodebin, 'vantrel-base64.js')]: ['./vantrel-text.js'],
  [path.join(nodebin, 'vantrel-jsonlint.js')]: ['jsonlint/lib/jsonlint.js', './vantrel-text.js'],
  [path.join(nodebin, 'vantrel-sass', 'index.js')]: ['sass'],
  [path.join(modules, 'clean-css-cli', 'bin', 'cleancss')]: ['clean-css', 'glob'],
  [path.join(modules, 'uglify-js', 'bin', 'uglifyjs')]: ['../tools/node'],
  [path.join(modules, 'jshint', 'bin', 'jshint')]: ['../src/jshint.js', 'minimatch', 'htmlparser2', 'cli'],
  [path.join(modules, 'coffee-script', 'bin', 'coffee')]: ['../lib/coffee-script/coffee-script'],
  [path.join(modules, 'svgo', 'bin', 'svgo.js')]: [],
};
const SVGO = path.join(modules, 'svgo', 'bin', 'svgo.js');
const JOBS_PER_PROCESS = 200;  // then a fresh process: what a job leaves behind stays bounded

const reply = process.stdout.write.bind(process.stdout);
process.stderr;  // made now: its handle counts among this process's own from the start
const input = process.stdin;
const nativeExit = process.exit.bind(process);
// What process.exit throws to leave the job's code; a job that catches it has ended all the same.
const EXIT = new Error('process.exit');

let current = null;
let jobsDone = 0;
const kept = new Set(Object.keys(require.cache));
const keptTools = new Set();
const PROCESS_EVENTS = ['exit', 'beforeExit', 'uncaughtException', 'unhandledRejection'];
let baseListeners = null;  // per event, the listeners of this process itself

function frame(bytes) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(bytes.length);
  return Buffer.concat([length, bytes]);
}

// Standard input of a job: the request's text, else empty, as /dev/null.
Object.defineProperty(process, 'stdin', {
  configurable: true,
  enumerable: true,
  get() {
    if (!current) return input;
    if (!current.stdin) {
      current.stdin = new Readable({ read() {} });
      if (current.input.length > 0) current.stdin.push(current.input);
      current.stdin.push(null);
    }
    return current.stdin;
  },
});

// A job that reads its standard input has not ended before the input's end has reached it.
function readingInput(job) {
  const stdin = job.stdin;
  return stdin !== null && !stdin.readableEnded && (stdin.listenerCount('data') > 0 || stdin.listenerCount('readable') > 0);
}

function capture(job, which) {
  return function write(chunk, encoding, callback) {
    if (typeof encoding === 'function') {
      callback = encoding;
      encoding = undefined;
    }
    if (current === job && !job.exited && chunk != null) {
      job[which].push(Buffer.isBuffer(chunk) ? Buffer.from(chunk)
        : chunk instanceof Uint8Array ? Buffer.from(chunk) : Buffer.from(String(chunk), encoding || 'utf8'));
    }
    if (typeof callback === 'function') process.nextTick(callback);
    return true;
  };
}

function exitCodeOf(value) {
  const code = value === undefined || value === null ? 0 : Number(value);
  return Number.isInteger(code) ? code & 0xff : 0;
}

// What keeps the event loop alive, in count, outside of this process's own streams.
function pending() {
  return process.getActiveResourcesInfo().length;
}

function environment(lines) {
  const wanted = new Map();
  for (const line of lines) {
    const at = line.indexOf('=');
    if (at > 0) wanted.set(line.slice(0, at), line.slice(at + 1));
  }
  for (const name of Object.keys(process.env)) if (!wanted.has(name)) delete process.env[name];
  for (const [name, value] of wanted) if (process.env[name] !== value) process.env[name] = value;
}

// What a library may change for the whole process when it loads (CoffeeScript formats stack
// traces of its own): each tool's job sees what its own libraries set, and no other tool's.
const baseErrors = { prepareStackTrace: Error.prepareStackTrace, stackTraceLimit: Error.stackTraceLimit };
const toolErrors = new Map();

function warmUp(tool) {
  if (!keptTools.has(tool)) {
    Object.assign(Error, baseErrors);
    const load = createRequire(tool);
    for (const name of WARM[tool]) load(name);
    for (const key of Object.keys(require.cache)) kept.add(key);
    keptTools.add(tool);
    toolErrors.set(tool, { prepareStackTrace: Error.prepareStackTrace, stackTraceLimit: Error.stackTraceLimit });
  }
  Object.assign(Error, toolErrors.get(tool));
}

function forgetJobModules() {
  for (const key of Object.keys(require.cache)) if (!kept.has(key)) delete require.cache[key];
  for (const event of PROCESS_EVENTS)
    for (const listener of process.listeners(event))
      if (!baseListeners.get(event).includes(listener)) process.removeListener(event, listener);
}

async function runSvgo() {
  const load = createRequire(SVGO);
  const { Command } = require(load.resolve('commander'));
  const colors = require(load.resolve('picocolors'));
  const makeProgram = (await import(pathToFileURL(path.join(modules, 'svgo', 'lib', 'svgo', 'coa.js')).href)).default;
  const program = new Command();
  makeProgram(program);
  program.parseAsync(process.argv).catch((error) => {
    console.error(colors.red(error.stack));
    process.exit(1);
  });
}

function finish(job) {
  if (job.finished) return;
  job.finished = true;
  const code = job.exited ? job.code : exitCodeOf(process.exitCode);
  // Let anything the job still had in hand show itself: a process of its own would have ended it.
  setImmediate(() => {
    const ends = job.broken || pending() > job.baseline || jobsDone + 1 >= JOBS_PER_PROCESS;
    current = null;
    jobsDone += 1;
    process.exitCode = undefined;
    forgetJobModules();
    const out = Buffer.concat(job.out);
    const err = Buffer.concat(job.err);
    const head = Buffer.from(JSON.stringify({ exit: code, out: out.length, err: err.length, ends }));
    reply(Buffer.concat([frame(head), out, err]));
    if (ends) nativeExit(0);
    else next();
  });
}

// Ends the job when nothing of it is pending any more.
function watch(job) {
  setImmediate(() => {
    if (job.finished) return;
    if (job.exited || (pending() <= job.baseline && !readingInput(job))) finish(job);
    else watch(job);
  });
}

function crash(error) {
  const text = error && error.stack ? String(error.stack) : String(error);
  reply(frame(Buffer.from(JSON.stringify({ crashed: text }))));
  nativeExit(0);
}

// An error that nothing caught: the job's crash while it runs; after its exit (the job's code
// went on past process.exit) or between jobs, this process is no longer to be trusted.
function uncaught(error) {
  if (error === EXIT) return;
  if (current && !current.exited) crash(error);
  else if (current) current.broken = true;
  else nativeExit(0);
}
process.on('uncaughtException', uncaught);
process.on('unhandledRejection', uncaught);

function run(request) {
  const tool = String(request.tool || '');
  const job = { out: [], err: [], exited: false, code: 0, finished: false, baseline: 0, stdin: null,
    input: Buffer.from(typeof request.input === 'string' ? request.input : '', 'utf8') };
  if (!Object.prototype.hasOwnProperty.call(WARM, tool)) {
    job.err.push(Buffer.from(`vantrel-warm.js: not a warm tool: ${tool}\n`));
    job.code = 2;
    job.exited = true;
    current = job;
    finish(job);
    return;
  }
  environment(Array.isArray(request.environment) ? request.environment : []);
  process.chdir(String(request.folder));
  warmUp(tool);
  job.baseline = pending();
  current = job;
  process.argv = [process.argv[0], tool, ...(request.arguments || []).map(String)];
  process.exitCode = undefined;
  process.stdout.write = capture(job, 'out');
  process.stderr.write = capture(job, 'err');
  process.exit = (code) => {
    if (current === job && !job.exited) {
      job.exited = true;
      job.code = exitCodeOf(code === undefined ? process.exitCode : code);
      watch(job);
    }
    throw EXIT;
  };
  try {
    if (tool === SVGO) runSvgo().catch(uncaught);
    else require(tool);
  } catch (error) {
    uncaught(error);
  }
  watch(job);
}

// Framed requests, one at a time.
let buffered = Buffer.alloc(0);
let waiting = false;

function next() {
  if (buffered.length >= 4) {
    const length = buffered.readUInt32BE(0);
    if (buffered.length >= 4 + length) {
      const body = buffered.subarray(4, 4 + length);
      buffered = buffered.subarray(4 + length);
      let request;
      try {
        request = JSON.parse(body.toString('utf8'));
      } catch (error) {
        nativeExit(2);
      }
      waiting = false;
      setImmediate(() => run(request));
      return;
    }
  }
  waiting = true;
}

input.on('data', (chunk) => {
  buffered = Buffer.concat([buffered, chunk]);
  if (waiting) next();
});
input.on('end', () => nativeExit(0));

baseListeners = new Map(PROCESS_EVENTS.map((event) => [event, process.listeners(event)]));
reply(frame(Buffer.from('ready')));
next();
