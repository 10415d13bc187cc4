// Drives the staff page of a real queue-service in headless Chromium, as a person at the
// counter would: type a number and Enter, tap it when ready, tap it when picked up, undo a
// mis-tap. Every step is checked on GET /api/v1/queue, the answer the board reads.
//
// Usage: node tests/service/staff_page_e2e.mjs path/to/queue-service
// With STAFF_PAGE_SCREENSHOT=file.png set, the page is saved there while it offers an undo.

import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  LIVE_TIMEOUT_MS, STEP_TIMEOUT_MS, browserTest, expectQueue, launchDevice, startQueueService,
} from './e2e_support.mjs';

const TEST = 'staff page e2e';

const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { cleanUp });

const services = [];
let context;

async function cleanUp() {
  await context?.close().catch(() => {});
  for (const child of services) child.kill('SIGTERM');
}

// Starts a service with its own database; resolves to its base URL.
async function startService(name, extraArguments = []) {
  const { base, child } = await startQueueService(binary, ['--db', join(scratch, `${name}.sqlite3`), ...extraArguments]);
  services.push(child);
  return base;
}

await runChecks(async () => {
  const base = await startService('open');
  context = await launchDevice(chromium, join(scratch, 'profile'));
  const foreignRequests = [];
  const pageErrors = [];
  context.on('request', request => {
    if (!request.url().startsWith(`${base}/`)) foreignRequests.push(request.url());
  });
  const page = context.pages()[0] ?? await context.newPage();
  page.on('pageerror', error => pageErrors.push(error.message));
  page.on('console', message => { if (message.type() === 'error') pageErrors.push(message.text()); });
  await page.goto(`${base}/`);
  const waitPanel = page.locator('#wait');
  const donePanel = page.locator('#done');

  await check('typing a number and Enter adds it', async () => {
    await page.locator('#number').fill('a17');  // staff need not press shift
    await page.locator('#number').press('Enter');
    await expectQueue(base, { wait: ['A17'], done: [] });
    await waitPanel.locator('button[data-number="A17"]').waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check('tapping an order being prepared marks it ready', async () => {
    await waitPanel.locator('button[data-number="A17"]').click();
    await expectQueue(base, { wait: [], done: ['A17'] });
    await donePanel.locator('button[data-number="A17"]').waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check('tapping a ready order removes it as picked up', async () => {
    await donePanel.locator('button[data-number="A17"]').click();
    await expectQueue(base, { wait: [], done: [] });
    await donePanel.locator('button').first().waitFor({ state: 'detached', timeout: STEP_TIMEOUT_MS });
  });

  await check("the service's refusal is shown and changes nothing", async () => {
    await page.locator('#number').fill('B2');
    await page.locator('#number').press('Enter');
    await waitPanel.locator('button[data-number="B2"]').waitFor({ timeout: STEP_TIMEOUT_MS });
    // The live stream may show B2 before the page has its own answer, which empties the field.
    await page.waitForFunction(() => document.querySelector('#number').value === '', null,
                               { timeout: STEP_TIMEOUT_MS });
    await page.locator('#number').fill('B2');
    await page.locator('#number').press('Enter');
    await page.locator('#message', { hasText: 'already in the queue' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await expectQueue(base, { wait: ['B2'], done: [] });
  });

  await check('a malformed number is refused on the page', async () => {
    await page.locator('#number').fill('B_2');
    await page.locator('#number').press('Enter');
    await page.locator('#message', { hasText: '1 to 12' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await expectQueue(base, { wait: ['B2'], done: [] });
  });

  await check('changes made elsewhere show up without a reload', async () => {
    const added = await fetch(`${base}/api/v1/orders`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"number": "C3"}',
    });
    if (added.status !== 201) throw new Error(`adding C3 answered ${added.status}`);
    await waitPanel.locator('button[data-number="C3"]').waitFor({ timeout: LIVE_TIMEOUT_MS });
    const ready = await fetch(`${base}/api/v1/orders/B2/ready`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
    });
    if (ready.status !== 200) throw new Error(`marking B2 ready answered ${ready.status}`);
    await donePanel.locator('button[data-number="B2"]').waitFor({ timeout: LIVE_TIMEOUT_MS });
  });

  await check('undo of a mark-ready puts the order back in its place', async () => {
    await fetch(`${base}/api/v1/orders`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"number": "D4"}',
    });
    await waitPanel.locator('button[data-number="D4"]').waitFor({ timeout: LIVE_TIMEOUT_MS });
    await waitPanel.locator('button[data-number="C3"]').click();
    await expectQueue(base, { wait: ['D4'], done: ['B2', 'C3'] });
    await page.locator('#undo-bar', { hasText: 'C3' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    if (process.env.STAFF_PAGE_SCREENSHOT) await page.screenshot({ path: process.env.STAFF_PAGE_SCREENSHOT });
    await page.locator('#undo').click();
    await expectQueue(base, { wait: ['C3', 'D4'], done: ['B2'] });
    await waitPanel.locator('li:first-child button[data-number="C3"]').waitFor({ timeout: LIVE_TIMEOUT_MS });
    await page.locator('#undo-bar').waitFor({ state: 'hidden', timeout: STEP_TIMEOUT_MS });
  });

  await check('undo of a pick-up brings the order back as ready', async () => {
    await donePanel.locator('button[data-number="B2"]').click();
    await expectQueue(base, { wait: ['C3', 'D4'], done: [] });
    await page.locator('#undo').click();
    await expectQueue(base, { wait: ['C3', 'D4'], done: ['B2'] });
    await donePanel.locator('button[data-number="B2"]').waitFor({ timeout: LIVE_TIMEOUT_MS });
  });

  await check('the Today tab hides the orders, and the Orders tab brings them back as they were', async () => {
    await page.getByRole('tab', { name: 'Today' }).click();
    await page.locator('#number').waitFor({ state: 'hidden', timeout: STEP_TIMEOUT_MS });
    await waitPanel.waitFor({ state: 'hidden', timeout: STEP_TIMEOUT_MS });
    await page.getByRole('tab', { name: 'Orders' }).click();
    await waitPanel.locator('button[data-number="C3"]').waitFor({ timeout: STEP_TIMEOUT_MS });
    await page.locator('#number').waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check("the Today tab shows today's orders, and the CSV has each order's times", async () => {
    await page.getByRole('tab', { name: 'Today' }).click();
    // A17, B2, C3 and D4 were added above; the refused second B2 was not.
    await page.locator('#today-figures dd').first().filter({ hasText: /^4$/ }).waitFor({ timeout: STEP_TIMEOUT_MS });
    const perHour = await page.locator('#hours-chart rect').evaluateAll(
      bars => bars.reduce((sum, bar) => sum + Number(bar.dataset.value), 0));
    if (perHour !== 4) throw new Error(`the hours chart counts ${perHour} orders`);
    await page.locator('#week-orders path').waitFor({ state: 'attached', timeout: STEP_TIMEOUT_MS });
    const download = page.waitForEvent('download', { timeout: STEP_TIMEOUT_MS });
    await page.getByRole('button', { name: 'Download CSV' }).click();
    const csv = readFileSync(await (await download).path(), 'utf8');
    if (!/^"=""A17""",\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d,.*,picked up,\d+,\d+\.\d\d,\d+,\d+\.\d\d\r$/m.test(csv))
      throw new Error(`no line for A17 picked up in:\n${csv}`);
    await page.getByRole('tab', { name: 'Orders' }).click();
  });

  await check('the page says that the board reads the queue', async () => {
    // A read as the board's own: from 127.0.0.1, and saying so.
    await fetch(`${base}/api/v1/queue`, { headers: { 'X-Order-Board': 'queue' } });
    await page.reload();
    await page.locator('#board-state', { hasText: 'The board is up to date' }).waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check('the page loads nothing from elsewhere and logs no errors', async () => {
    if (foreignRequests.length) throw new Error(`requests elsewhere: ${foreignRequests.join(', ')}`);
    // The one refused add above is logged by Chromium as a failed resource; nothing else may be.
    const unexpected = pageErrors.filter(text => !text.includes('409'));
    if (unexpected.length) throw new Error(`page errors: ${unexpected.join(' | ')}`);
  });

  await check('the Undo button goes away when its time is over', async () => {
    const quick = await startService('quick-undo', ['--undo-window', '1s']);
    const tablet = await context.newPage();
    await tablet.goto(`${quick}/`);
    await tablet.locator('#number').fill('E5');
    await tablet.locator('#number').press('Enter');
    await tablet.locator('#wait button[data-number="E5"]').click();
    await tablet.locator('#undo-bar', { hasText: 'E5' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await tablet.locator('#undo-bar').waitFor({ state: 'hidden', timeout: 3000 });
    await expectQueue(quick, { wait: [], done: ['E5'] });
    await tablet.close();
  });

  await check('with a token set, the page asks for it once and then makes the change', async () => {
    const token = 'kitchen-tablet-token-0123';
    writeFileSync(join(scratch, 'token'), `${token}\n`, { mode: 0o600 });
    const guarded = await startService('guarded', ['--token-file', join(scratch, 'token')]);
    const tablet = await context.newPage();
    await tablet.goto(`${guarded}/`);
    await tablet.locator('#number').fill('T1');
    await tablet.locator('#number').press('Enter');
    await tablet.locator('#token').waitFor({ timeout: STEP_TIMEOUT_MS });
    await expectQueue(guarded, { wait: [], done: [] });
    await tablet.locator('#token').fill(token);
    await tablet.locator('#token').press('Enter');
    await expectQueue(guarded, { wait: ['T1'], done: [] });
    await tablet.waitForFunction(() => document.getElementById('number').value === '', null,
                                 { timeout: STEP_TIMEOUT_MS });
    // Kept for the next changes.
    await tablet.locator('#wait button[data-number="T1"]').click();
    await expectQueue(guarded, { wait: [], done: ['T1'] });
    await tablet.close();
  });
});
