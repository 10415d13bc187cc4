// The staff page's Board tab in headless Chromium against a real queue-service: the tab shows
// what the board shows, from the page, the board's own file (order-board.txt on the image) or
// its defaults, and says which; the owner changes labels and colours, sees how white numbers
// read on each colour, and a refused value is shown with the service's reason in the page's
// words, as is a colour too pale, while
// nothing changes.
//
// Usage: node tests/service/board_tab_e2e.mjs path/to/queue-service

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { STEP_TIMEOUT_MS, browserTest, launchDevice, startQueueService } from './e2e_support.mjs';

const TEST = 'board tab e2e';
const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { cleanUp });

let service;
let context;

async function cleanUp() {
  await context?.close().catch(() => {});
  service?.kill('SIGTERM');
}

async function storedSettings(base) {
  return (await fetch(`${base}/api/v1/settings`)).json();
}

function same(actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    throw new Error(`settings ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
}

await runChecks(async () => {
  // As the image writes it: its own lines, then those of order-board.txt.
  const boardConfig = join(scratch, 'order-board.conf');
  writeFileSync(boardConfig, 'live=true\nsettings-from-service=true\npreparing-label=Preparing\n' +
                             'preparing-color=#1565C0\nchime=false\n');
  const started = await startQueueService(binary, ['--db', join(scratch, 'queue.sqlite3'), '--board-config', boardConfig]);
  service = started.child;
  const base = started.base;
  context = await launchDevice(chromium, join(scratch, 'profile'));
  const page = context.pages()[0] ?? await context.newPage();
  const pageErrors = [];
  page.on('pageerror', error => pageErrors.push(error.message));
  await page.goto(`${base}/`);
  await page.locator('#tabs [data-tab="board"]').click();
  const form = page.locator('#board-settings');
  await form.waitFor({ timeout: STEP_TIMEOUT_MS });

  await check("each field shows what the board shows, and whether this page, order-board.txt or the default sets it", async () => {
    const shown = async name => {
      const field = form.locator(`[name="${name}"]`);
      const swatch = form.locator(`.swatch[data-for="${name}"]`);
      return [await field.getAttribute('placeholder'), await form.locator(`.source[data-source-for="${name}"]`).textContent(),
              await swatch.count() ? await swatch.evaluate(element => getComputedStyle(element).backgroundColor) : null];
    };
    const expect = async (name, wanted) => {
      const got = await shown(name);
      if (JSON.stringify(got) !== JSON.stringify(wanted)) throw new Error(`${name}: ${JSON.stringify(got)}`);
    };
    await page.waitForFunction(() => document.querySelector('[name="preparing-label"]').placeholder === 'Preparing',
                               null, { timeout: STEP_TIMEOUT_MS });
    await expect('preparing-label', ['Preparing', 'from order-board.txt', null]);
    await expect('preparing-color', ['#1565C0', 'from order-board.txt', 'rgb(21, 101, 192)']);
    await expect('ready-label', ['Tayyor', "the board's default", null]);
    await expect('ready-color', ['#4CAF50', "the board's default", 'rgb(76, 175, 80)']);
    const own = await form.locator('[name="chime"] option[value=""]').textContent();
    if (own !== "board's own: off") throw new Error(`the chime's own choice reads "${own}"`);
    await form.locator('[name="preparing-label"]').fill('Pishmoqda');
    await expect('preparing-label', ['Preparing', 'set on this page', null]);
    await form.locator('[name="preparing-label"]').fill('');
    await expect('preparing-label', ['Preparing', 'from order-board.txt', null]);
  });

  await check("a colour shows how white numbers read on it, and the board's amber passes", async () => {
    await form.locator('[name="preparing-color"]').fill('#FFC107');
    await form.locator('.swatch[data-for="preparing-color"]', { hasText: /^Aa 1\.6:1$/ })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    await form.locator('[name="preparing-color"]').fill('');
    await form.locator('[name="ready-color"]').fill('#FFEB3B');
    await form.locator('.swatch[data-for="ready-color"]', { hasText: 'Aa 1.2:1 too pale for white numbers' })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    await form.locator('[name="ready-color"]').fill('#1B5E20');
    await form.locator('.swatch[data-for="ready-color"]', { hasText: /^Aa 7\.\d:1$/ })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check('saving stores the fields filled in, and only those', async () => {
    await form.locator('[name="ready-label"]').fill('Olib keting');
    await form.locator('[name="chime"]').selectOption('true');
    await form.locator('button[type="submit"]').click();
    // No board follows the service's settings here, so none is promised to show them.
    await page.locator('#message', { hasText: 'Saved. No board follows these settings now' })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    same(await storedSettings(base), { chime: true, 'ready-color': '#1B5E20', 'ready-label': 'Olib keting' });
  });

  await check('the board is promised to show the settings while one follows them', async () => {
    // The event stream as a board started with --settings-from-service opens it.
    const following = new AbortController();
    const stream = await fetch(`${base}/api/v1/queue/events`,
      { headers: { 'X-Order-Board': 'queue, settings' }, signal: following.signal });
    try {
      if (stream.status !== 200) throw new Error(`the stream answered ${stream.status}`);
      await form.locator('button[type="submit"]').click();
      await page.locator('#message', { hasText: 'Saved; the board shows it within a second.' })
        .waitFor({ timeout: STEP_TIMEOUT_MS });
    } finally {
      following.abort();
    }
  });

  await check("a refused value shows the service's reason in the page's words and changes nothing", async () => {
    await form.locator('[name="scale"]').fill('9');
    await form.locator('[name="ready-label"]').fill('Tayyor!');
    await form.locator('button[type="submit"]').click();
    await page.locator('#message', { hasText: 'Scale, auto or 0.5 to 4: a number in that range, such as 1.5, or auto, please.' })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    await form.locator('[name="scale"][aria-invalid="true"]').waitFor({ timeout: STEP_TIMEOUT_MS });
    same(await storedSettings(base), { chime: true, 'ready-color': '#1B5E20', 'ready-label': 'Olib keting' });
  });

  await check("a colour too pale for white numbers is refused in the page's language, and nothing changes", async () => {
    await page.locator('#languages [data-language="ru"]').click();
    await form.locator('[name="scale"]').fill('');
    await form.locator('[name="ready-color"]').fill('#FFFFFF');
    await form.locator('button[type="submit"]').click();
    await page.locator('#message', { hasText: 'Этот цвет слишком светлый: белые номера на нём не будут видны (1,0:1; ' +
                                              'табло нужно не меньше 1,5:1).' })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    await form.locator('[name="ready-color"][aria-invalid="true"]').waitFor({ timeout: STEP_TIMEOUT_MS });
    same(await storedSettings(base), { chime: true, 'ready-color': '#1B5E20', 'ready-label': 'Olib keting' });
    await page.locator('#languages [data-language="en"]').click();
  });

  await check('the tab shows what is stored when opened again', async () => {
    await page.reload();
    await page.locator('#tabs [data-tab="board"]').click();
    await form.locator('[name="ready-label"]').waitFor({ timeout: STEP_TIMEOUT_MS });
    await page.waitForFunction(() => document.querySelector('[name="ready-label"]').value === 'Olib keting',
                               null, { timeout: STEP_TIMEOUT_MS });
    if (await form.locator('[name="chime"]').inputValue() !== 'true') throw new Error('chime not shown as on');
    if (await form.locator('[name="scale"]').inputValue() !== '') throw new Error('scale not left to the board');
  });

  await check('what is typed while the stored settings are on their way stays', async () => {
    let release;
    const held = new Promise(resolve => { release = resolve; });
    // The service's own answer, only later: the owner starts typing before it is in.
    await page.route('**/api/v1/settings', async route => { await held; await route.continue(); });
    await page.reload();
    await page.locator('#tabs [data-tab="board"]').click();
    await form.locator('[name="ready-label"]').fill('Typed first');
    release();
    await page.waitForFunction(() => document.querySelector('[name="chime"]').value === 'true',
                               null, { timeout: STEP_TIMEOUT_MS });
    await page.unroute('**/api/v1/settings');
    const label = await form.locator('[name="ready-label"]').inputValue();
    if (label !== 'Typed first') throw new Error(`the label field shows "${label}"`);
  });

  await check('no script errors', async () => {
    if (pageErrors.length) throw new Error(pageErrors.join('; '));
  });
});
