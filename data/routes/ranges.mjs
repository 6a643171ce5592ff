// What the route and game-network generators share: reading the data
// packages' CSV files, and sets of IPv4 ranges as [first, last] pairs of
// 32-bit numbers, inclusive.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The packages are installed beside this file (npm ci in data/routes).
const require = createRequire(join(dirname(fileURLToPath(import.meta.url)), 'package.json'));

// One CSV row; quoted fields may hold commas.
function fields(line) {
  const out = [];
  let field = '';
  let quoted = false;
  for (const c of line) {
    if (c === '"') quoted = !quoted;
    else if (c === ',' && !quoted) { out.push(field); field = ''; }
    else field += c;
  }
  out.push(field);
  return out;
}

const packageDir = (name) => dirname(require.resolve(`${name}/package.json`));

export function rows(packageName, file) {
  return readFileSync(join(packageDir(packageName), file), 'utf8').split('\n').filter(Boolean).map(fields);
}

export const version = (packageName) => JSON.parse(readFileSync(join(packageDir(packageName), 'package.json'), 'utf8')).version;

export function merge(ranges) {
  const sorted = [...ranges].sort((a, b) => a[0] - b[0]);
  const out = [];
  for (const [first, last] of sorted) {
    const previous = out[out.length - 1];
    if (previous && first <= previous[1] + 1) previous[1] = Math.max(previous[1], last);
    else out.push([first, last]);
  }
  return out;
}

export function intersect(a, b) {
  const out = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    const first = Math.max(a[i][0], b[j][0]);
    const last = Math.min(a[i][1], b[j][1]);
    if (first <= last) out.push([first, last]);
    if (a[i][1] < b[j][1]) i++; else j++;
  }
  return out;
}

export const dotted = (n) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255].join('.');

// The ranges of each country code of the country package.
export function countryRanges() {
  const countries = new Map();
  for (const [first, last, country] of rows('@ip-location-db/asn-country', 'asn-country-ipv4-num.csv')) {
    if (!countries.has(country)) countries.set(country, []);
    countries.get(country).push([Number(first), Number(last)]);
  }
  return countries;
}
