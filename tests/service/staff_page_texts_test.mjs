// The staff page's texts: one table per language in service/staff_page/texts/. Every table
// holds the same keys with the same {placeholders}, every key the page names is in them, and
// every text in them is used by the page.
//
// Usage: node tests/service/staff_page_texts_test.mjs path/to/service/staff_page

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Checks, bail } from './e2e_support.mjs';

const TEST = 'staff page texts';
const LANGUAGES = ['uz', 'ru', 'en'];
const folder = process.argv[2];
if (!folder) bail(TEST, 'usage: staff_page_texts_test.mjs STAFF_PAGE_FOLDER');

const checks = new Checks();
const tables = {};
for (const language of LANGUAGES) {
  await checks.check(`${language}.json is an object of non-empty texts`, async () => {
    const table = JSON.parse(readFileSync(join(folder, 'texts', `${language}.json`), 'utf8'));
    const bad = Object.entries(table).filter(([, text]) => typeof text !== 'string' || !text.trim());
    if (bad.length) throw new Error(`not a text: ${bad.map(([key]) => key).join(', ')}`);
    tables[language] = table;
  });
}
if (Object.keys(tables).length !== LANGUAGES.length) checks.finish();

const placeholders = text => [...text.matchAll(/\{(\w+)\}/g)].map(match => match[1]).sort().join(',');
const allKeys = [...new Set(LANGUAGES.flatMap(language => Object.keys(tables[language])))];

for (const language of LANGUAGES) {
  await checks.check(`${language} has every key, and only those`, async () => {
    const missing = allKeys.filter(key => !Object.hasOwn(tables[language], key));
    if (missing.length) throw new Error(`missing: ${missing.join(', ')}`);
  });
  await checks.check(`${language} puts in the same values as English`, async () => {
    const differ = Object.keys(tables.en).filter(key => Object.hasOwn(tables[language], key) &&
                                                 placeholders(tables[language][key]) !== placeholders(tables.en[key]));
    if (differ.length) throw new Error(`other placeholders in: ${differ.join(', ')}`);
  });
}

await checks.check('Uzbek writes o‘ and g‘ with the turned comma only', async () => {
  const other = Object.entries(tables.uz).filter(([, text]) => /[oOgG]['`\u02BB\u02BC\u2019]/.test(text));
  if (other.length) throw new Error(`other marks in: ${other.map(([key]) => key).join(', ')}`);
});

const page = readFileSync(join(folder, 'index.html'), 'utf8');
// A key is a group and a name, "orders.added": it appears in the page as a data-t attribute or
// as a quoted string in the script.
const KEY = /^[a-z_]+\.[a-z0-9_]+$/;
const named = new Set([
  ...[...page.matchAll(/data-t(?:-placeholder|-label)?="([^"]+)"/g)].map(match => match[1]),
  ...[...page.matchAll(/"([a-z_]+\.[a-z0-9_]+)"/g)].map(match => match[1]),
]);

await checks.check('every key is a group and a name', async () => {
  const odd = allKeys.filter(key => !KEY.test(key));
  if (odd.length) throw new Error(`odd keys: ${odd.join(', ')}`);
});

await checks.check('every key the page names has a text', async () => {
  const unknown = [...named].filter(key => !Object.hasOwn(tables.en, key));
  if (unknown.length) throw new Error(`no text for: ${unknown.join(', ')}`);
});

await checks.check('every text is used by the page', async () => {
  const unused = allKeys.filter(key => !named.has(key));
  if (unused.length) throw new Error(`unused: ${unused.join(', ')}`);
});

checks.finish();
