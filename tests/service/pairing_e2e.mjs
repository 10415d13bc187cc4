// A phone or tablet joins the staff page in one scan. The service is set to listen on
// 127.0.0.2, which stands in for the shop's network (so the test serves nothing beyond
// loopback; pair keeps a listen address that serves the one it is given). `queue-service pair`
// gives it a token; zbarimg reads the QR code it prints; a second browser opens that address,
// sees the lists live, marks an order ready and takes it back; `pair --revoke` then shuts out
// the token that browser had, at once.
//
// Usage: node tests/service/pairing_e2e.mjs path/to/queue-service

import { execFile, spawn } from 'node:child_process';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  LIVE_TIMEOUT_MS, STEP_TIMEOUT_MS, browserTest, expectQueue, freePort, launchDevice,
} from './e2e_support.mjs';

const TEST = 'pairing e2e';
// Loopback, standing in for the shop's network: a test never uses the machine's real address.
const LAN = '127.0.0.2';
const QR_SCALE = 4;  // pixels per module in the image given to zbarimg

const { binary, chromium, scratch, check, runChecks } = await browserTest(TEST, { cleanUp });

const config = join(scratch, 'queue-service.conf');
let service;
let serviceLog = '';
let context;

async function cleanUp() {
  await context?.close().catch(() => {});
  service?.kill('SIGTERM');
}

function run(program, args) {
  return new Promise(resolve => {
    execFile(program, args, { timeout: 20_000 }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

// Runs `queue-service pair ARGS`; resolves to the address it printed and its whole output.
async function pair(...args) {
  const result = await run(binary, ['pair', ...args, '--config', config]);
  if (result.code !== 0) throw new Error(`pair exited with ${result.code}: ${result.stderr}`);
  if (result.stderr) throw new Error(`pair wrote to stderr: ${result.stderr}`);
  const url = /^http:\S+$/m.exec(result.stdout)?.[0];
  if (!url) throw new Error(`pair printed no address: ${result.stdout}`);
  return { url, token: new URL(url).hash.replace('#token=', ''), output: result.stdout };
}

// The QR code in pair's output, drawn with half blocks, as an image decoded by zbarimg.
async function decodeQrCode(output) {
  const rows = output.split('\n').filter(line => /^[ \u2580\u2584\u2588]{21,}$/.test(line));
  if (!rows.length) throw new Error('pair printed no QR code');
  const modules = rows.flatMap(row => [
    [...row].map(c => c === '\u2588' || c === '\u2580'),
    [...row].map(c => c === '\u2588' || c === '\u2584'),
  ]);
  const width = modules[0].length * QR_SCALE;
  const height = modules.length * QR_SCALE;
  const pixels = Buffer.alloc(width * height);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++)
      pixels[y * width + x] = modules[Math.floor(y / QR_SCALE)][Math.floor(x / QR_SCALE)] ? 0 : 255;
  const image = join(scratch, 'qr.pgm');
  writeFileSync(image, Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`), pixels]));
  const decoded = await run('zbarimg', ['--quiet', '--raw', image]);
  if (decoded.code !== 0) throw new Error(`zbarimg found no code (exit ${decoded.code}): ${decoded.stderr}`);
  return decoded.stdout.trim();
}

function startService() {
  return new Promise((resolve, reject) => {
    service = spawn(binary, ['--config', config], { stdio: ['ignore', 'ignore', 'pipe'] });
    service.stderr.on('data', chunk => {
      serviceLog += chunk;
      const started = /listening on (http:\/\/\S+),/.exec(serviceLog);
      if (started) resolve(started[1]);
    });
    service.on('exit', code => reject(new Error(`queue-service exited with ${code}: ${serviceLog}`)));
  });
}

function change(base, path, token, body) {
  return fetch(`${base}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify(body ?? {}),
  });
}

await runChecks(async () => {
  const port = await freePort(LAN);
  const base = `http://${LAN}:${port}`;
  writeFileSync(config, [
    '; the queue in a folder of the test',
    `listen = ${LAN}:${port}`,
    `db = ${join(scratch, 'queue.sqlite3')}`,
    ';token-file = somewhere',
    '',
  ].join('\n'));
  const first = await pair(`${LAN}:${port}`);

  await check('pair prints the address with a new token, as text and as a QR code', async () => {
    if (!new RegExp(`^${base}/#token=[A-Za-z0-9_-]{32}$`).test(first.url)) throw new Error(`address ${first.url}`);
    const decoded = await decodeQrCode(first.output);
    if (decoded !== first.url) throw new Error(`the QR code holds ${decoded}, the text says ${first.url}`);
    if (!/restart/.test(first.output)) throw new Error('pair did not say that the service must restart');
  });

  await check('the token file is for its owner only, and the config names it', async () => {
    const tokenFile = join(scratch, 'token');
    const mode = statSync(tokenFile).mode & 0o777;
    if (mode !== 0o600) throw new Error(`token file mode ${mode.toString(8)}`);
    if (readFileSync(tokenFile, 'utf8').trim() !== first.token) throw new Error('token file differs');
    const settings = readFileSync(config, 'utf8');
    for (const line of [`listen = ${LAN}:${port}`, `token-file = ${tokenFile}`, ';token-file = somewhere'])
      if (!settings.split('\n').includes(line)) throw new Error(`config lacks "${line}": ${settings}`);
  });

  const started = await startService();
  if (started !== base) throw new Error(`service listens on ${started}, not ${base}`);
  context = await launchDevice(chromium, join(scratch, 'tablet'));
  const tablet = context.pages()[0] ?? await context.newPage();
  await tablet.goto(first.url);

  await check('the tablet keeps the token and drops it from the address bar', async () => {
    await tablet.locator('#message', { hasText: 'paired' }).waitFor({ timeout: STEP_TIMEOUT_MS });
    if (tablet.url() !== `${base}/`) throw new Error(`the address bar shows ${tablet.url()}`);
    const kept = await tablet.evaluate(() => localStorage.getItem('queue-service-token'));
    if (kept !== first.token) throw new Error('the token is not in local storage');
  });

  await check('the tablet follows the lists live and marks an order ready', async () => {
    const added = await change(base, '/api/v1/orders', first.token, { number: 'P1' });
    if (added.status !== 201) throw new Error(`adding P1 answered ${added.status}`);
    await tablet.locator('#wait button[data-number="P1"]').waitFor({ timeout: LIVE_TIMEOUT_MS });
    await tablet.locator('#wait button[data-number="P1"]').click();
    await expectQueue(base, { wait: [], done: ['P1'] });
  });

  await check('the tablet takes a change back', async () => {
    await tablet.locator('#undo').click();
    await expectQueue(base, { wait: ['P1'], done: [] });
    await tablet.locator('#wait button[data-number="P1"]').waitFor({ timeout: LIVE_TIMEOUT_MS });
  });

  await check("the tablet's Today tab reads today's figures with its token", async () => {
    await tablet.getByRole('tab', { name: 'Today' }).click();
    await tablet.locator('#today-figures dd').first().filter({ hasText: /^1$/ }).waitFor({ timeout: STEP_TIMEOUT_MS });
    await tablet.getByRole('tab', { name: 'Orders' }).click();
  });

  await check('pairing again shows the same token and needs no restart', async () => {
    const again = await pair(`${LAN}:${port}`);
    if (again.url !== first.url) throw new Error(`${again.url} is not ${first.url}`);
    if (/restart/.test(again.output)) throw new Error('pair asks for a restart');
  });

  const revoked = await pair(`${LAN}:${port}`, '--revoke');

  await check('after --revoke the old token is refused at once, with no restart', async () => {
    if (revoked.token === first.token) throw new Error('--revoke kept the token');
    if (/restart/.test(revoked.output)) throw new Error('pair asks for a restart');
    const old = await change(base, '/api/v1/orders', first.token, { number: 'P2' });
    if (old.status !== 401) throw new Error(`the old token was answered ${old.status}`);
    const fresh = await change(base, '/api/v1/orders', revoked.token, { number: 'P3' });
    if (fresh.status !== 201) throw new Error(`the new token was answered ${fresh.status}`);
    await expectQueue(base, { wait: ['P1', 'P3'], done: [] });
  });

  await check('the old tablet is refused until it scans the new code, which makes its change', async () => {
    await tablet.locator('#wait button[data-number="P1"]').click();
    await tablet.locator('#token').waitFor({ timeout: STEP_TIMEOUT_MS });
    await expectQueue(base, { wait: ['P1', 'P3'], done: [] });
    // A code scanned while the page is open changes only the fragment: no reload.
    await tablet.goto(revoked.url);
    await expectQueue(base, { wait: ['P3'], done: ['P1'] });
    // The browser reports the address it was given before the page's own replacement of it.
    await tablet.waitForURL(`${base}/`, { timeout: STEP_TIMEOUT_MS })
      .catch(() => { throw new Error(`the address bar shows ${tablet.url()}`); });
  });

  await check('no token reaches the service log', async () => {
    for (const token of [first.token, revoked.token])
      if (serviceLog.includes(token)) throw new Error(`the log holds a token: ${serviceLog}`);
  });
});
