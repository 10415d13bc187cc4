// The staff page of a real queue-service with its printer tap, in headless Chromium: it says
// when a ticket came in without a number, when tickets wait for a kitchen printer that cannot
// be reached, until the printer is back, and when the printer takes nothing in. The till is on
// 127.0.0.4, the printer on 127.0.0.3, both on loopback.
//
// Usage: node tests/service/printer/staff_page_printer_e2e.mjs path/to/queue-service

import { spawn } from 'node:child_process';
import { createConnection, createServer } from 'node:net';
import { join } from 'node:path';
import { browserTest, expectQueue, launchDevice } from '../e2e_support.mjs';

const TEST = 'staff page printer e2e';
// The page asks about the printer every 5 s.
const NOTICE_TIMEOUT_MS = 15_000;
const CUT = Buffer.from([0x1d, 0x56, 0x00]);

const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { cleanUp });

let service;
let context;
let printer;

async function cleanUp() {
  await context?.close().catch(() => {});
  service?.kill('SIGTERM');
  printer?.close();
}

// A kitchen printer on 127.0.0.3 that takes jobs, or a jammed one that reads nothing;
// listening on `port`, or on a free one.
function startPrinter(port = 0, { jammed = false } = {}) {
  return new Promise((resolve, reject) => {
    const server = createServer(socket => {
      if (jammed) return socket.pause();
      socket.on('data', () => {}).on('end', () => socket.end());
    });
    server.on('error', reject);
    server.listen(port, '127.0.0.3', () => resolve(server));
  });
}

function startService(printerPort) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--listen', '127.0.0.1:0', '--db', join(scratch, 'queue.sqlite3'),
                                 '--printer-listen', '127.0.0.1:0',
                                 '--printer-forward', `127.0.0.3:${printerPort}`,
                                 '--printer-retry', '200ms', '--printer-stuck', '1s'], { stdio: ['ignore', 'ignore', 'pipe'] });
    service = child;
    let log = '';
    child.stderr.on('data', chunk => {
      log += chunk;
      const tap = /tills print to 127\.0\.0\.1:(\d+),/.exec(log);
      const started = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(log);
      if (tap && started) resolve({ base: started[1], tapPort: Number(tap[1]) });
    });
    child.on('exit', code => reject(new Error(`queue-service exited with ${code}: ${log}`)));
  });
}

// One job from the till, to the end: the tap closes the connection once it has the job.
function print(tapPort, ...parts) {
  return new Promise((resolve, reject) => {
    const till = createConnection({ port: tapPort, host: '127.0.0.1', localAddress: '127.0.0.4' }, () => {
      till.end(Buffer.concat(parts.map(part => (typeof part === 'string' ? Buffer.from(part) : part))));
    });
    till.on('data', () => {});
    till.on('error', reject);
    till.on('close', resolve);
  });
}

await runChecks(async () => {
  // A free port for the printer, left closed: the printer is off.
  const probe = await startPrinter();
  const printerPort = probe.address().port;
  probe.close();
  const { base, tapPort } = await startService(printerPort);
  context = await launchDevice(chromium, join(scratch, 'profile'));
  const page = context.pages()[0] ?? await context.newPage();
  const pageErrors = [];
  page.on('pageerror', error => pageErrors.push(error.message));
  await page.goto(`${base}/`);
  const notices = page.locator('#printer li');

  await check('a ticket without a number is shown with its text', async () => {
    await print(tapPort, 'Table 9\nSoup x2\n', CUT);
    await notices.filter({ hasText: 'without an order number' }).filter({ hasText: 'Table 9 Soup x2' })
      .waitFor({ timeout: NOTICE_TIMEOUT_MS });
  });

  await check('tickets waiting for an unreachable printer are counted', async () => {
    await print(tapPort, 'Order #77\n', CUT);
    await expectQueue(base, { wait: ['77'], done: [] });
    await notices.filter({ hasText: 'cannot be reached; tickets waiting to print: 2.' }).waitFor({ timeout: NOTICE_TIMEOUT_MS });
  });

  await check('the printer notice goes once the printer is back', async () => {
    printer = await startPrinter(printerPort);
    await notices.filter({ hasText: 'cannot be reached' }).waitFor({ state: 'detached', timeout: NOTICE_TIMEOUT_MS });
    await notices.filter({ hasText: 'without an order number' }).waitFor({ timeout: NOTICE_TIMEOUT_MS });
  });

  await check('a printer that takes nothing in is shown as stuck', async () => {
    await new Promise(resolve => printer.close(resolve));
    printer = await startPrinter(printerPort, { jammed: true });
    // An 8 MB raster image: more than the buffers on the way to a printer that reads nothing.
    const image = Buffer.concat([Buffer.from([0x1d, 0x76, 0x30, 0x00, 0xe8, 0x03, 0x40, 0x1f]),
                                 Buffer.alloc(1000 * 8000)]);
    await print(tapPort, image, 'Order #78\n', CUT);
    await notices.filter({ hasText: 'takes nothing in' }).waitFor({ timeout: NOTICE_TIMEOUT_MS });
  });

  await check('the page raised no errors', async () => {
    if (pageErrors.length) throw new Error(pageErrors.join('; '));
  });
});
