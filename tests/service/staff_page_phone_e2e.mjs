// The staff page on a 390 px phone, in headless Chromium against a real queue-service reached
// at 127.0.0.2, which stands in for the shop's network (the service listens on every address
// and advertises 127.0.0.2; nothing is sent to any other). Every tab in every language fits
// the screen, nothing in it cut; the charts' text is as large as the page's; each message
// shows beside the tap that asked for it, in the page's language; and on a tablet the
// header's board line takes two lines at most. A second service on loopback only refuses to
// pair another device, as such a service does.
//
// Usage: node tests/service/staff_page_phone_e2e.mjs path/to/queue-service

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { STEP_TIMEOUT_MS, browserTest, codeAddress, freePort, launchDevice, startQueueService } from './e2e_support.mjs';

const TEST = 'staff page phone e2e';
const LAN = '127.0.0.2';
const PHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 ' +
              '(KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';
const SCREEN = { width: 390, height: 844 };
const TABS = ['orders', 'today', 'board', 'devices', 'system'];

const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { timeoutMs: 150_000, cleanUp });
const config = join(scratch, 'queue-service.conf');
const services = [];
let context;

async function cleanUp() {
  await context?.close().catch(() => {});
  for (const service of services) service.kill('SIGTERM');
}

// What of the shown page is wider than the screen or cut: elements past either edge, boxes
// that clip their own text, and fields whose text or hint does not fit them.
function cutParts() {
  const name = element => element.tagName.toLowerCase() + (element.id ? '#' + element.id : '') +
    (element.name ? `[name=${element.name}]` : '');
  const canvas = document.createElement('canvas').getContext('2d');
  const textWidth = (element, text, pseudo) => {
    const style = getComputedStyle(element, pseudo);
    canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    return canvas.measureText(text).width;
  };
  const found = [];
  for (const element of document.body.querySelectorAll('*')) {
    const box = element.getBoundingClientRect();
    if (!box.width || !element.checkVisibility()) continue;
    if (box.right > innerWidth + 0.5 || box.left < -0.5) found.push(`${name(element)} spans ${Math.round(box.left)}..${Math.round(box.right)}`);
    const style = getComputedStyle(element);
    const clips = element.matches('input, select') || style.overflowX !== 'visible';
    if (clips && element.scrollWidth > element.clientWidth + 1) found.push(`${name(element)} clips its text`);
    if (element.matches('input:not([type=file]):not([type=date]):not([type=checkbox]):not([type=radio])')) {
      const room = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      for (const [text, pseudo] of [[element.value, null], [element.placeholder, '::placeholder']])
        if (text && textWidth(element, text, pseudo) > room + 1) found.push(`${name(element)} cuts "${text}"`);
    }
  }
  if (document.documentElement.scrollWidth > innerWidth) found.push(`the page is ${document.documentElement.scrollWidth} px wide`);
  return found;
}

// Where the message is: on screen, and right after the part the tap was in.
async function expectMessageBeside(page, text, partSelector) {
  const message = page.locator('#message', { hasText: text });
  await message.waitFor({ timeout: STEP_TIMEOUT_MS }).catch(async () => {
    throw new Error(`the message says "${await page.locator('#message').textContent()}", not "${text}"`);
  });
  const where = await message.evaluate((element, selector) => {
    const box = element.getBoundingClientRect();
    // A scrolled page may leave a fraction of a pixel past the edge.
    return { onScreen: box.top >= -1 && box.bottom <= innerHeight + 1,
             beside: element.previousElementSibling?.matches(selector) ?? false };
  }, partSelector);
  if (!where.onScreen) throw new Error(`"${text}" is off the screen`);
  if (!where.beside) throw new Error(`"${text}" is not right after ${partSelector}`);
}

await runChecks(async () => {
  const port = await freePort('0.0.0.0');
  const address = `${LAN}:${port}`;
  const base = `http://${address}`;
  writeFileSync(config, `advertise = ${LAN}\ndb = ${join(scratch, 'queue.sqlite3')}\n`);
  const phoneCode = await codeAddress(binary, config, address);
  services.push((await startQueueService(binary, ['--listen', `0.0.0.0:${port}`, '--config', config])).child);
  context = await launchDevice(chromium, join(scratch, 'phone'), { userAgent: PHONE, locale: 'ru-RU', viewport: SCREEN });
  const page = context.pages()[0] ?? await context.newPage();
  const pageErrors = [];
  page.on('pageerror', error => pageErrors.push(error.message));

  await page.goto(phoneCode);
  await page.locator('#message', { hasText: 'Это устройство подключено.' }).waitFor({ timeout: STEP_TIMEOUT_MS });
  const token = await page.evaluate(() => localStorage.getItem('queue-service-token'));
  const send = (method, path, body) => fetch(base + path, {
    method, headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` }, body: JSON.stringify(body) });
  for (const number of ['A1', '007', 'B12', 'Z-100']) await send('POST', '/api/v1/orders', { number });
  await send('POST', '/api/v1/orders/A1/ready', {});
  await send('PUT', '/api/v1/settings', { 'preparing-color': '#B45309', 'ready-color': '#1B5E20' });
  // A second device with the longest name a device may have.
  const code = /code=([^&#]+)/.exec(await codeAddress(binary, config, address))[1];
  await fetch(`${base}/api/v1/devices`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                          body: JSON.stringify({ code, name: 'Kassa planshet, zal ikkinchi qavat' }) });

  for (const language of ['uz', 'ru', 'en']) {
    await check(`in ${language} every tab fits 390 px, nothing in it cut`, async () => {
      await page.locator(`#languages [data-language="${language}"]`).click();
      const found = [];
      for (const tab of TABS) {
        await page.locator(`#tabs [data-tab="${tab}"]`).click();
        if (tab === 'today') await page.locator('#week-over text').first().waitFor({ timeout: STEP_TIMEOUT_MS });
        if (tab === 'board') await page.waitForFunction(() => document.querySelector('[name="ready-color"]').value !== '',
                                                         null, { timeout: STEP_TIMEOUT_MS });
        if (tab === 'devices') await page.locator('#device-list tr').nth(1).waitFor({ timeout: STEP_TIMEOUT_MS });
        found.push(...(await page.evaluate(cutParts)).map(part => `${tab}: ${part}`));
      }
      if (found.length) throw new Error(found.join('; '));
    });
  }

  await check("the charts' text is 11 px or more, their minutes m:ss, every axis titled", async () => {
    await page.locator('#tabs [data-tab="today"]').click();
    const charts = await page.locator('#today svg').evaluateAll(svgs => svgs.map(svg => ({
      id: svg.id,
      smallest: Math.min(...[...svg.querySelectorAll('text')].map(text => text.getBoundingClientRect().height)),
      titled: svg.querySelectorAll('[data-axis="y"]').length === 1 && svg.querySelector('[data-axis="y"]').textContent !== '',
      labels: [...svg.querySelectorAll('text[data-value]')].map(text => text.textContent),
    })));
    for (const chart of charts) {
      // A text's box is its line: about 1.15 times the font's size.
      if (chart.smallest < 11 * 1.1) throw new Error(`${chart.id}'s text is ${chart.smallest.toFixed(1)} px high`);
      if (!chart.titled) throw new Error(`${chart.id} has no axis title`);
    }
    const minutes = charts.find(chart => chart.id === 'week-times').labels;
    if (!minutes.every(label => /^\d+:\d\d$/.test(label))) throw new Error(`minutes written ${minutes}`);
  });

  await check("a refused setting's reason is under its field, in the page's language", async () => {
    await page.locator('#languages [data-language="ru"]').click();
    await page.locator('#tabs [data-tab="board"]').click();
    await page.locator('[name="scale"]').fill('9');
    await page.locator('#board-settings button[type="submit"]').click();
    await expectMessageBeside(page, 'Масштаб, auto или от 0,5 до 4: нужно число в указанных пределах', 'label:has([name="scale"])');
    await page.locator('[name="scale"][aria-invalid="true"]').waitFor({ timeout: STEP_TIMEOUT_MS });
  });

  await check('the confirmation of Save is beside the button', async () => {
    await page.locator('[name="scale"]').fill('');
    await page.locator('#board-settings button[type="submit"]').click();
    await expectMessageBeside(page, 'Сохранено', '#board-settings button[type="submit"]');
  });

  await check("the spreadsheet's date error is beside its form, in the page's language", async () => {
    await page.locator('#tabs [data-tab="today"]').click();
    await page.locator('#export-from').fill('2027-01-05');
    await page.locator('#export-to').fill('2027-01-01');
    await page.locator('#export button').click();
    await expectMessageBeside(page, 'Последний день раньше первого.', '#export');
  });

  await check('on a tablet the header says the board is up to date in two lines at most', async () => {
    await fetch(`http://127.0.0.1:${port}/api/v1/queue`, { headers: { 'X-Order-Board': 'queue' } });
    await page.reload();
    const line = page.locator('#board-state', { hasText: 'Табло показывает актуальную очередь' });
    await line.waitFor({ timeout: STEP_TIMEOUT_MS });
    for (const width of [768, 900, 1024, 1180, 1280]) {
      await page.setViewportSize({ width, height: 800 });
      const lines = await line.evaluate(element => {
        const style = getComputedStyle(element);
        return Math.round(element.getBoundingClientRect().height /
                          (parseFloat(style.lineHeight) || 1.2 * parseFloat(style.fontSize)));
      });
      if (lines > 2) throw new Error(`${lines} lines at ${width} px`);
    }
    await page.setViewportSize(SCREEN);
  });

  await check("a service on loopback only refuses to pair another device, in the page's words, beside the button", async () => {
    const local = await startQueueService(binary, ['--db', join(scratch, 'local.sqlite3')]);
    services.push(local.child);
    await page.goto(`${local.base}/`);
    await page.locator('#tabs [data-tab="devices"]').click();
    await page.locator('#pair-another').click();
    await expectMessageBeside(page, 'Сервис доступен только с этой машины', '#pair-another');
  });

  await check('no script errors', async () => {
    if (pageErrors.length) throw new Error(pageErrors.join('; '));
  });
});
