// Kitchen tickets as tills print them, encoded by a real ESC/POS encoder; prints
// {"name": "hex of the job", ...} for the tests and the benchmark.
import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';

const encoder = (options = {}) =>
  new ReceiptPrinterEncoder({ language: 'esc-pos', printerModel: 'epson-tm-t88vi', ...options })
    .initialize();

// Noise, so that the image's bytes hold every command byte a careless reader trips over.
function noise(width, height, seed) {
  const data = new Uint8ClampedArray(width * height * 4);
  let state = seed;
  for (let i = 0; i < data.length; i += 4) {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    const v = state & 0x80 ? 0 : 255;
    data.set([v, v, v, 255], i);
  }
  return { data, width, height };
}

const tickets = {
  plain: encoder().line('Table 4').line('Order #417').line('2x Plov').cut(),
  styled: encoder().bold(true).size(2, 2).line('Order No. 52').size(1, 1).bold(false)
    .underline(true).line('1x Lagman').underline(false).cut(),
  cp866: encoder().codepage('cp866').line('Заказ № 318').line('Борщ x2').cut(),
  cp1251: encoder().codepage('windows1251').line('Buyurtma № 77').line('Сомса').cut(),
  cp1252: encoder().codepage('windows1252').line('Crème brûlée, Größe L').line('Order #15').cut(),
  cp437: encoder().codepage('cp437').line('Café ½ ▒').line('Order No. 9').cut(),
  qr_beside_number: encoder().qrcode('Order #999').codepage('auto').line('Chek № 31').cut(),
  qr_only: encoder().line('Thank you').qrcode('https://example.com/Order #999').cut(),
  raster_logo: encoder({ imageMode: 'raster' }).image(noise(64, 48, 7), 64, 48, 'threshold')
    .line('Buyurtma #44').cut(),
  column_logo: encoder({ imageMode: 'column' }).image(noise(64, 48, 11), 64, 48, 'threshold')
    .line('Order #45').cut(),
  barcode: encoder().barcode('417123', 'code128', 60).line('Order #5').cut(),
  right_aligned: encoder().table(
    [{ width: 20, align: 'left' }, { width: 20, align: 'right' }],
    [['Order #', '88'], ['Soup', '1']]).cut(),
  no_number: encoder().line('Table 4').line('Soup x1').cut(),
  two_tickets: encoder().line('Order #12').cut().line('Order #13').cut(),
  // A till that selects UTF-8 (FS ( C) rather than a code page.
  utf8: encoder().raw([0x1c, 0x28, 0x43, 0x02, 0x00, 0x30, 0x02])
    .raw([...new TextEncoder().encode('Buyurtma № 55\n')]).cut(),
};

const hex = Object.fromEntries(
  Object.entries(tickets).map(([name, e]) => [name, Buffer.from(e.encode()).toString('hex')]));
process.stdout.write(JSON.stringify(hex));
