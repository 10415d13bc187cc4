// The staff page in the staff's language, in headless Chromium against a real queue-service:
// it follows the browser's language, Uzbek for any it does not speak; a switch on the page
// changes every text, including those the page drew before, and the device keeps the choice.
//
// Usage: node tests/service/staff_page_language_e2e.mjs path/to/queue-service

import { join } from 'node:path';
import { STEP_TIMEOUT_MS, browserTest, launchDevice, startQueueService } from './e2e_support.mjs';

const TEST = 'staff page language e2e';
const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { cleanUp });

let service;
let context;

async function cleanUp() {
  await context?.close().catch(() => {});
  service?.kill('SIGTERM');
}

// A new device whose browser speaks `locale`.
async function openDevice(base, name, locale) {
  await context?.close();
  context = await launchDevice(chromium, join(scratch, name), { locale });
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(`${base}/`);
  return page;
}

async function expectText(locator, text) {
  await locator.filter({ hasText: text }).waitFor({ timeout: STEP_TIMEOUT_MS })
    .catch(async () => { throw new Error(`shows "${await locator.first().textContent()}", not "${text}"`); });
}

await runChecks(async () => {
  const started = await startQueueService(binary, ['--db', join(scratch, 'queue.sqlite3')]);
  service = started.child;
  const base = started.base;

  for (const [locale, ordersTab, lang] of [['ru-RU', 'Заказы', 'ru'], ['en-GB', 'Orders', 'en'],
                                           ['de-DE', 'Buyurtmalar', 'uz-Latn']]) {
    await check(`a browser in ${locale} gets the page in ${lang}`, async () => {
      const page = await openDevice(base, locale, locale);
      await expectText(page.locator('#tabs [data-tab="orders"]'), ordersTab);
      const shown = await page.evaluate(() => document.documentElement.lang);
      if (shown !== lang) throw new Error(`the page says it is in ${shown}`);
    });
  }

  const page = await openDevice(base, 'kitchen', 'ru-RU');
  const pageErrors = [];
  page.on('pageerror', error => pageErrors.push(error.message));

  await check('texts the page drew itself follow a switch', async () => {
    await page.locator('#number').fill('A1');
    await page.locator('#number').press('Enter');
    await expectText(page.locator('#undo-text'), 'Заказ A1 добавлен.');
    await page.locator('#languages [data-language="uz"]').click();
    await expectText(page.locator('#undo-text'), 'A1 qo‘shildi.');
    const label = await page.locator('#wait button[data-number="A1"]').getAttribute('aria-label');
    if (label !== 'Tayyor deb belgilash: A1') throw new Error(`the order's label is "${label}"`);
  });

  await check('switching changes the visible texts, and the device keeps it over its browser', async () => {
    await page.reload();
    await expectText(page.locator('#wait-title'), 'Tayyorlanmoqda');
    await expectText(page.locator('#tabs [data-tab="today"]'), 'Bugun');
    const placeholder = await page.locator('#number').getAttribute('placeholder');
    if (placeholder !== 'Buyurtma raqami, so‘ng Enter') throw new Error(`the placeholder is "${placeholder}"`);
    const pressed = await page.locator('#languages [aria-pressed="true"]').getAttribute('data-language');
    if (pressed !== 'uz') throw new Error(`the switch shows ${pressed}`);
  });

  await check("the service's refusals are said in the page's language, and again after a switch", async () => {
    await page.locator('#languages [data-language="ru"]').click();
    await page.locator('#number').fill('A1');
    await page.locator('#number').press('Enter');
    await expectText(page.locator('#message'), 'Этот заказ уже в очереди.');
    await page.locator('#languages [data-language="en"]').click();
    await expectText(page.locator('#message'), 'This order is already in the queue.');
    await page.locator('#languages [data-language="ru"]').click();
    await page.locator('#number').fill('A_1');
    await page.locator('#number').press('Enter');
    await expectText(page.locator('#message'), 'Номер заказа — от 1 до 12 букв');
  });

  await check('numbers are written as the language writes them', async () => {
    await page.locator('#tabs [data-tab="board"]').click();
    await page.locator('[name="ready-color"]').fill('#1B5E20');
    await expectText(page.locator('.swatch[data-for="ready-color"]'), /^Aa 7,\d:1$/);
    await page.locator('#languages [data-language="en"]').click();
    await expectText(page.locator('.swatch[data-for="ready-color"]'), /^Aa 7\.\d:1$/);
  });

  await check('no script errors', async () => {
    if (pageErrors.length) throw new Error(pageErrors.join('; '));
  });
});
