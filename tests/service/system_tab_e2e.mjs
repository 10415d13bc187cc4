// The staff page's System tab in headless Chromium against a real queue-service whose update
// engine is tests/service/fake_update_engine.sh: the owner sees the running version and why
// the last update went back, a refused file's reason, an update's progress as it is installed,
// and then "Restart now".
//
// Usage: node tests/service/system_tab_e2e.mjs path/to/queue-service

import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { STEP_TIMEOUT_MS, browserTest, launchDevice, startQueueService } from './e2e_support.mjs';

const TEST = 'system tab e2e';
const ENGINE = fileURLToPath(new URL('./fake_update_engine.sh', import.meta.url));
const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { cleanUp });

let service;
let context;

async function cleanUp() {
  await context?.close().catch(() => {});
  service?.kill('SIGTERM');
}

// The fake engine reads what to do from the file's first line; the rest gives it some size.
function updateFile(name, firstLine) {
  return { name, mimeType: 'application/octet-stream',
           buffer: Buffer.concat([Buffer.from(`${firstLine}\n`), Buffer.alloc(4 * 1024 * 1024, 'x')]) };
}

function calls(engine) {
  try {
    return readFileSync(join(engine, 'calls'), 'utf8').split('\n').filter(line => line && line !== 'status');
  } catch {
    return [];
  }
}

await runChecks(async () => {
  const engine = join(scratch, 'engine');
  mkdirSync(engine);
  process.env.FAKE_UPDATE_ENGINE_DIR = engine;
  writeFileSync(join(engine, 'status'), JSON.stringify({ version: '1.0.0', slot: 'B', update:
    { state: 'rolled-back', version: '2.0.0', reason: 'the board did not start' } }));
  const started = await startQueueService(binary, ['--db', join(scratch, 'queue.sqlite3'),
                                                   '--update-command', ENGINE]);
  service = started.child;
  context = await launchDevice(chromium, join(scratch, 'profile'));
  const page = context.pages()[0] ?? await context.newPage();
  const pageErrors = [];
  page.on('pageerror', error => pageErrors.push(error.message));
  await page.goto(`${started.base}/`);
  await page.locator('#tabs [data-tab="system"]').click();
  const state = page.locator('#update-state');
  const form = page.locator('#update');

  await check('the running version and slot, and why the last update went back', async () => {
    await page.locator('#running', { hasText: 'Running version 1.0.0, slot B.' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await state.filter({ hasText: 'Version 2.0.0 was tried, and the box went back to this one: the board did not start.' })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check('a refused file is shown with its reason, and nothing is installed', async () => {
    await form.locator('#update-file').setInputFiles(updateFile('old.update', "refuse: the file is not signed by this box's key"));
    await form.locator('button[type="submit"]').click();
    await page.locator('#message.error', { hasText: "the file is not signed by this box's key" })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    if (calls(engine).some(call => call.startsWith('install'))) throw new Error(`calls: ${calls(engine)}`);
  });

  await check('an update shows its progress while sent, then while installed, then waits for a restart', async () => {
    writeFileSync(join(engine, 'hold'), '');
    // The file takes about two seconds to go, as over a slow Wi-Fi.
    const network = await context.newCDPSession(page);
    await network.send('Network.enable');
    await network.send('Network.emulateNetworkConditions',
                       { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 2 * 1024 * 1024 });
    await form.locator('#update-file').setInputFiles(updateFile('order-board-0.9.0-amd64.update', 'version 0.9.0'));
    await form.locator('#allow-older').check();
    await form.locator('button[type="submit"]').click();
    await state.filter({ hasText: /^Sending the update: [1-9]\d?%\.$/ }).waitFor({ timeout: STEP_TIMEOUT_MS });
    const sending = await page.locator('#update-progress').evaluate(element => [element.hidden, element.value]);
    if (sending[0] || !(sending[1] > 0 && sending[1] < 1)) throw new Error(`while sent: progress bar hidden ${sending[0]}, at ${sending[1]}`);
    await network.send('Network.emulateNetworkConditions',
                       { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await state.filter({ hasText: 'An update is being installed: 25%.' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    const bar = await page.locator('#update-progress').evaluate(element => [element.hidden, element.value]);
    if (bar[0] || bar[1] !== 0.25) throw new Error(`progress bar hidden ${bar[0]}, at ${bar[1]}`);
    if (!await form.locator('button[type="submit"]').isDisabled()) throw new Error('Install update can be pressed again');
    rmSync(join(engine, 'hold'));
    await state.filter({ hasText: 'Version 0.9.0 is installed. It starts at the next restart' })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    if (!await page.locator('#update-progress').isHidden()) throw new Error('the progress bar stays');
    const size = String(4 * 1024 * 1024 + 'version 0.9.0\n'.length);
    const made = calls(engine).slice(-2).join(' | ');
    if (made !== `check ${size} --allow-older | install ${size} --allow-older`) throw new Error(`calls: ${made}`);
  });

  await check('"Restart now" asks the engine to restart', async () => {
    await page.locator('#restart-now').click();
    await page.locator('#message', { hasText: 'The box restarts now.' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    if (calls(engine).at(-1) !== 'restart') throw new Error(`calls: ${calls(engine)}`);
  });

  await check('no script errors on the page', async () => {
    if (pageErrors.length) throw new Error(pageErrors.join('; '));
  });
});
