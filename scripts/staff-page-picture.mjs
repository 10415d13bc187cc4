// Takes a picture of the staff page in headless Chromium, on a tablet-sized screen, just after
// a tap on a preparing order, so that the picture shows its Undo offer too.
//
// Usage: node scripts/staff-page-picture.mjs BASE_URL NUMBER_TO_TAP OUTPUT.png

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bail, launchDevice, loadChromium, watchdog } from '../tests/service/e2e_support.mjs';

const NAME = 'staff-page-picture';
const STEP_TIMEOUT_MS = 10_000;

const [base, number, output] = process.argv.slice(2);
if (!base || !number || !output) bail(NAME, 'usage: staff-page-picture.mjs BASE_URL NUMBER_TO_TAP OUTPUT.png');
const chromium = await loadChromium(NAME);

const profile = mkdtempSync(join(tmpdir(), 'staff-page-picture-'));
let context;
async function cleanUp() {
  await context?.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
}
const timeout = watchdog(NAME, 60_000, cleanUp);

try {
  context = await launchDevice(chromium, profile);
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(`${base}/`);
  await page.locator(`#wait button[data-number="${number}"]`).click({ timeout: STEP_TIMEOUT_MS });
  await page.locator(`#done button[data-number="${number}"]`).waitFor({ timeout: STEP_TIMEOUT_MS });
  await page.locator('#undo-bar').waitFor({ state: 'visible', timeout: STEP_TIMEOUT_MS });
  await page.locator('#number').focus();  // where the cursor is when staff start typing
  // Down to the lists' end: the rest of a tablet's screen is empty.
  const lists = await page.locator('main').boundingBox();
  const width = page.viewportSize().width;
  await page.screenshot({ path: output, clip: { x: 0, y: 0, width, height: Math.ceil(lists.y + lists.height + 24) } });
} catch (error) {
  await cleanUp();
  bail(NAME, error.message.split('\n')[0]);
}
clearTimeout(timeout);
await cleanUp();
