// What the browser tests of the queue service share: headless Chromium through playwright-core
// from the repository's node_modules, named checks, and the queue as the board reads it.

import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

export const CHROMIUM = '/usr/bin/chromium';
export const STEP_TIMEOUT_MS = 5000;
// Well below any polling period: only the event stream is this quick.
export const LIVE_TIMEOUT_MS = 1000;

export function bail(test, message) {
  console.error(`${test}: ${message}`);
  process.exit(1);
}

// playwright-core's Chromium, or the test ends here, before it has started anything.
export async function loadChromium(test) {
  if (!existsSync(CHROMIUM)) bail(test, `${CHROMIUM} is missing: run scripts/install-deps.sh`);
  try {
    return (await import('playwright-core')).chromium;
  } catch {
    bail(test, 'playwright-core is missing: run npm ci (scripts/install-deps.sh does it)');
  }
}

// A browser with a profile folder of its own: a tablet with its own local storage. Its language
// is English unless `options` say otherwise, so that checks may read the page's texts.
export function launchDevice(chromium, profile, options = {}) {
  return chromium.launchPersistentContext(profile, {
    locale: 'en-US',
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },  // a 10-inch tablet held landscape
    ...options,
  });
}

// Starts queue-service with `args` on a free port of 127.0.0.1 (unless `args` name another);
// resolves to its base URL and its process, which the caller stops.
export function startQueueService(binary, args) {
  return new Promise((resolve, reject) => {
    const listen = args.includes('--listen') ? [] : ['--listen', '127.0.0.1:0'];
    const child = spawn(binary, [...listen, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    let log = '';
    child.stderr.on('data', chunk => {
      log += chunk;
      const started = /listening on (http:\/\/[0-9.]+:\d+)/.exec(log);
      if (started) resolve({ base: started[1], child });
    });
    child.on('exit', code => reject(new Error(`queue-service exited with ${code}: ${log}`)));
  });
}

// What every browser test starts from: the queue-service binary named on its command line,
// Chromium, a scratch folder and named checks. `runChecks(steps)` runs the steps, then, whatever
// happened, `cleanUp` and the folder's removal, and exits with the checks' outcome; a watchdog
// does the same after `timeoutMs` if the steps hang.
export async function browserTest(test, { timeoutMs = 90_000, cleanUp = async () => {} } = {}) {
  const script = basename(process.argv[1] ?? '');
  const binary = process.argv[2];
  if (!binary || !existsSync(binary)) bail(test, `usage: ${script} QUEUE_SERVICE_BINARY (got ${binary})`);
  const chromium = await loadChromium(test);
  const scratch = mkdtempSync(join(tmpdir(), `${script.replace(/\.mjs$/, '')}-`));
  const checks = new Checks();
  const end = async () => {
    await cleanUp();
    rmSync(scratch, { recursive: true, force: true });
  };
  const timeout = watchdog(test, timeoutMs, end);
  return {
    binary, chromium, scratch,
    check: checks.check.bind(checks),
    async runChecks(steps) {
      try {
        await steps();
      } catch (error) {
        checks.fail('setup', error);
      } finally {
        clearTimeout(timeout);
        await end();
      }
      checks.finish();
    },
  };
}

// A port on `host` that nothing listens on now.
// `queue-service pair ADDRESS --config CONFIG`: resolves to the one-time code address it prints.
export function codeAddress(binary, config, address) {
  return new Promise((resolve, reject) => {
    execFile(binary, ['pair', address, '--config', config], { timeout: 20_000 }, (error, stdout, stderr) => {
      if (error) return reject(new Error(`pair failed: ${stderr}`));
      const url = /^http:\S+[#?]code=\S+$/m.exec(stdout)?.[0];
      if (url) resolve(url);
      else reject(new Error(`pair printed no code address: ${stdout}`));
    });
  });
}

export function freePort(host) {
  return new Promise((resolve, reject) => {
    const server = createServer().once('error', reject);
    server.listen(0, host, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Never hang a CI run, whatever the browser or the service does: after `ms`, clean up and fail.
export function watchdog(test, ms, cleanUp) {
  return setTimeout(async () => {
    console.error(`${test}: timed out`);
    await cleanUp();
    process.exit(1);
  }, ms);
}

// Runs named checks, printing one TAP-like line each; a failed check does not stop the rest.
export class Checks {
  passed = 0;
  failed = 0;

  async check(name, body) {
    try {
      await body();
      this.passed++;
      console.log(`ok - ${name}`);
    } catch (error) {
      this.fail(name, error);
    }
  }

  fail(name, error) {
    this.failed++;
    console.log(`not ok - ${name}: ${error.message.split('\n')[0]}`);
  }

  finish() {
    console.log(`${this.passed} passed, ${this.failed} failed`);
    process.exit(this.failed ? 1 : 0);
  }
}

export async function queueOf(base) {
  const answer = await fetch(`${base}/api/v1/queue`);
  return JSON.parse(await answer.text());
}

// Waits until the queue the board reads is `expected`.
export async function expectQueue(base, expected) {
  const deadline = Date.now() + STEP_TIMEOUT_MS;
  let queue;
  while (Date.now() < deadline) {
    queue = await queueOf(base);
    if (JSON.stringify([queue.wait, queue.done]) === JSON.stringify([expected.wait, expected.done])) return;
    await new Promise(resolve => setTimeout(resolve, 100));
  }
  throw new Error(`queue is ${JSON.stringify(queue)}, expected ${JSON.stringify(expected)}`);
}
