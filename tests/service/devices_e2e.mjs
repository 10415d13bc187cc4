// Devices joining and leaving through the staff page, in headless Chromium against a real
// queue-service reached at 127.0.0.2, which stands in for the shop's network. Pairing opens
// only on a service that listens beyond loopback, so this one listens on every address and
// advertises 127.0.0.2; nothing is sent to any other. `queue-service pair`
// prints a one-time code address, as the board's setup card shows one. Devices that open the
// page unpaired are told how to pair in their own language, and asked for no token; a tablet
// that opens the code address is paired by itself; a phone that opens it after is refused in
// its own words. The tablet's Devices tab lists the devices, opens pairing for another, and
// removes one after asking, whose token is then refused at once; on a phone's width the tab
// still fits.
//
// Usage: node tests/service/devices_e2e.mjs path/to/queue-service

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { STEP_TIMEOUT_MS, browserTest, codeAddress, freePort, launchDevice, startQueueService } from './e2e_support.mjs';

const TEST = 'devices e2e';
const LAN = '127.0.0.2';
const TABLET = 'Mozilla/5.0 (Linux; Android 13; SM-X200) AppleWebKit/537.36 (KHTML, like Gecko) ' +
               'Chrome/120.0.0.0 Safari/537.36';
const PHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 ' +
              '(KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { timeoutMs: 120_000, cleanUp });

const config = join(scratch, 'queue-service.conf');
const contexts = [];
let service;

async function cleanUp() {
  for (const context of contexts) await context.close().catch(() => {});
  service?.kill('SIGTERM');
}

async function device(name, userAgent, locale) {
  const context = await launchDevice(chromium, join(scratch, name), { userAgent, locale });
  contexts.push(context);
  const page = context.pages()[0] ?? await context.newPage();
  const errors = [];
  page.on('pageerror', error => errors.push(error.message));
  return { page, errors, token: () => page.evaluate(() => localStorage.getItem('queue-service-token')) };
}

function addOrder(base, token, number) {
  return fetch(`${base}/api/v1/orders`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ number }),
  });
}

await runChecks(async () => {
  const port = await freePort('0.0.0.0');
  const address = `${LAN}:${port}`;
  const base = `http://${address}`;
  writeFileSync(config, `advertise = ${LAN}\ndb = ${join(scratch, 'queue.sqlite3')}\n`);
  const firstCode = await codeAddress(binary, config, address);
  service = (await startQueueService(binary, ['--listen', `0.0.0.0:${port}`, '--config', config])).child;
  const tablet = await device('tablet', TABLET, 'en-US');
  const phone = await device('phone', PHONE, 'ru-RU');
  const counter = await device('counter', PHONE, 'uz-UZ');
  const refusedUrls = [];
  for (const { page } of [tablet, phone, counter])
    page.on('response', response => { if (response.status() === 401) refusedUrls.push(response.url()); });

  await check('a device that opens the page unpaired is told how to pair, in its language, and asked for no token', async () => {
    const told = [[tablet, "Tap 'Pair another device' on a paired phone, or scan the code on the TV."],
                  [phone, 'Нажмите «Подключить ещё устройство» на подключённом телефоне или отсканируйте код на телевизоре.'],
                  [counter, 'Ulangan telefonda «Yana bir qurilmani ulash» tugmasini bosing yoki televizordagi kodni skanerlang.']];
    for (const [{ page }, text] of told) {
      await page.goto(`${base}/`);
      await page.locator('#message', { hasText: text }).waitFor({ timeout: STEP_TIMEOUT_MS });
      if (await page.locator('#token-form').isVisible()) throw new Error('the token field is offered');
    }
  });

  await check('a change from an unpaired phone is answered with how to pair, and no page asks for the printer', async () => {
    await phone.page.locator('#number').fill('U1');
    await phone.page.locator('#number').press('Enter');
    await phone.page.locator('#message.error', { hasText: 'Нажмите «Подключить ещё устройство»' })
      .waitFor({ timeout: STEP_TIMEOUT_MS });
    if (await phone.page.locator('#token-form').isVisible()) throw new Error('the token field is offered');
    if (!refusedUrls.some(url => url.endsWith('/api/v1/orders'))) throw new Error('the change was not refused');
    const printer = refusedUrls.filter(url => url.endsWith('/api/v1/printer'));
    if (printer.length) throw new Error(`${printer.length} refused asks for the printer`);
  });

  await check('a tablet that opens the code address is paired by itself, and the code leaves the address bar', async () => {
    await tablet.page.goto(firstCode);
    await tablet.page.locator('#message', { hasText: 'This device is paired.' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    if (tablet.page.url() !== `${base}/`) throw new Error(`the address bar shows ${tablet.page.url()}`);
    const added = await addOrder(base, await tablet.token(), 'T1');
    if (added.status !== 201) throw new Error(`a change with its token answered ${added.status}`);
  });

  await check('a used code is refused in the Uzbek page wholly in Uzbek, with what to do', async () => {
    await counter.page.goto(firstCode);
    const message = counter.page.locator('#message.error', { hasText: 'Bu ulash kodi ishlatilgan, muddati o‘tgan yoki ' +
      'noto‘g‘ri. Ulangan telefonda «Yana bir qurilmani ulash» tugmasini bosing yoki televizordagi kodni skanerlang.' });
    await message.waitFor({ timeout: STEP_TIMEOUT_MS });
    if (/pairing|code is/i.test(await message.textContent())) throw new Error('English in the Uzbek page');
    if (await counter.token() !== null) throw new Error('the phone keeps a token');
  });

  const rows = tablet.page.locator('#device-list tr');
  await check('the Devices tab lists the devices, this one marked', async () => {
    await tablet.page.locator('#tabs [data-tab="devices"]').click();
    await rows.filter({ hasText: 'Tablet' }).filter({ hasText: 'this device' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    // The token file's token, which nobody used, is no device.
    if (await rows.count() !== 1) throw new Error(`${await rows.count()} devices listed`);
  });

  await check('"Pair another device" says the code is on the board for 2 min, and a phone joins', async () => {
    await tablet.page.locator('#pair-another').click();
    await tablet.page.locator('#pairing-open', { hasText: 'on the board for 2 min' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await phone.page.goto(await codeAddress(binary, config, address));
    await phone.page.locator('#message', { hasText: 'Это устройство подключено.' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await tablet.page.locator('#tabs [data-tab="devices"]').click();
    await rows.filter({ hasText: 'Phone' }).waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check('removing asks first, and "Keep" keeps the device', async () => {
    const phoneRow = rows.filter({ hasText: 'Phone' });
    await phoneRow.getByRole('button', { name: 'Remove' }).click();
    await phoneRow.filter({ hasText: 'Remove Phone?' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await phoneRow.getByRole('button', { name: 'Keep' }).click();
    await phoneRow.getByRole('button', { name: 'Remove' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    const added = await addOrder(base, await phone.token(), 'P1');
    if (added.status !== 201) throw new Error(`the kept phone's change answered ${added.status}`);
  });

  await check("a removed device leaves the list and its token is refused at once", async () => {
    const phoneRow = rows.filter({ hasText: 'Phone' });
    await phoneRow.getByRole('button', { name: 'Remove' }).click();
    await phoneRow.getByRole('button', { name: 'Yes, remove' }).click();
    await tablet.page.locator('#message', { hasText: 'Phone was removed.' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await phoneRow.waitFor({ state: 'detached', timeout: STEP_TIMEOUT_MS });
    const refused = await addOrder(base, await phone.token(), 'P2');
    if (refused.status !== 401) throw new Error(`the removed phone's change answered ${refused.status}`);
  });

  await check('on a 390 px phone every Remove is on screen, and the longest name shows whole', async () => {
    const code = /code=([^&#]+)/.exec(await codeAddress(binary, config, address))[1];
    const paired = await fetch(`${base}/api/v1/devices`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code, name: 'W'.repeat(40) }),
    });
    if (paired.status !== 201) throw new Error(`pairing answered ${paired.status}`);
    await tablet.page.setViewportSize({ width: 390, height: 844 });
    await tablet.page.locator('#tabs [data-tab="devices"]').click();
    const longest = rows.filter({ hasText: 'WWWW' }).locator('td').first();
    await longest.waitFor({ timeout: STEP_TIMEOUT_MS });
    const width = await tablet.page.evaluate(() => document.documentElement.scrollWidth);
    if (width > 390) throw new Error(`the page is ${width} px wide`);
    const rights = await rows.getByRole('button', { name: 'Remove' })
      .evaluateAll(buttons => buttons.map(button => button.getBoundingClientRect().right));
    if (rights.length !== 2 || rights.some(right => right > 390)) throw new Error(`Remove ends at ${rights}`);
    if (await longest.evaluate(name => name.scrollWidth > name.clientWidth)) throw new Error('the name is cut');
  });

  await check('no script errors', async () => {
    const errors = [...tablet.errors, ...phone.errors, ...counter.errors];
    if (errors.length) throw new Error(errors.join('; '));
  });
});
