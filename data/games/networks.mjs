// Writes networks.tsv, the server networks of each game operator, from the
// operators of operators.tsv and two public data packages installed in
// ../routes (npm ci there):
//   @ip-location-db/asn          IPv4 ranges -> autonomous system and its organisation
//   @ip-location-db/asn-country  IPv4 ranges -> country
// Run by hand (node ../games/networks.mjs from data/routes); the file it
// writes is committed and read by gamedbgen.
//
// Each line names an operator and one network: the address ending in .0 of a
// /24 inside the operator's ranges, since the client routes each game address
// as its /24. Operators in name order, networks ascending, so the same data
// always gives the same bytes.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { countryRanges, dotted, intersect, merge, rows, version } from '../routes/ranges.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// An operator announcing more /24s than this keeps its smallest ranges: a
// game's whole set becomes routes on every connection and rows of game.db.
const MAX_NETWORKS_PER_OPERATOR = 1024;

const networksIn = ([first, last]) => Math.floor(last / 256) - Math.floor(first / 256) + 1;

// Whole ranges, smallest first, while the networks fit the cap.
function capped(ranges) {
  const total = ranges.reduce((sum, range) => sum + networksIn(range), 0);
  if (total <= MAX_NETWORKS_PER_OPERATOR) return { kept: ranges, total };
  const kept = [];
  let count = 0;
  for (const range of [...ranges].sort((a, b) => networksIn(a) - networksIn(b) || a[0] - b[0])) {
    if (count + networksIn(range) > MAX_NETWORKS_PER_OPERATOR) break;
    kept.push(range);
    count += networksIn(range);
  }
  return { kept, total };
}

function networks(ranges) {
  const out = new Set();
  for (const [first, last] of ranges)
    for (let network = Math.floor(first / 256); network <= Math.floor(last / 256); network++) out.add(network * 256);
  return [...out].sort((a, b) => a - b);
}

function readOperators() {
  const lines = readFileSync(join(here, 'operators.tsv'), 'utf8').split('\n');
  return lines.filter((line) => line && !line.startsWith('#')).map((line) => {
    const [operator, country, number, organisation, extra] = line.split('\t');
    if (!operator || !country || !/^[1-9][0-9]*$/.test(number ?? '') || !organisation || extra !== undefined)
      throw new Error(`operators.tsv: cannot use line "${line}"`);
    return { operator, country, number: Number(number), organisation };
  });
}

const operators = readOperators();

const countries = countryRanges();

const byNumber = new Map();
for (const line of operators) {
  if (byNumber.has(line.number)) throw new Error(`operators.tsv: AS${line.number} is listed twice`);
  byNumber.set(line.number, { ...line, ranges: [] });
}
for (const [first, last, number, organisation] of rows('@ip-location-db/asn', 'asn-ipv4-num.csv')) {
  const line = byNumber.get(Number(number));
  if (!line) continue;
  if (organisation !== line.organisation)
    throw new Error(`AS${number} is registered to "${organisation}", not "${line.organisation}"`);
  line.ranges.push([Number(first), Number(last)]);
}

const perOperator = new Map();
for (const line of byNumber.values()) {
  if (line.ranges.length === 0) throw new Error(`AS${line.number} of ${line.operator} announces nothing`);
  const ranges = line.country === '-' ? merge(line.ranges) : intersect(merge(line.ranges), merge(countries.get(line.country) ?? []));
  if (!perOperator.has(line.operator)) perOperator.set(line.operator, []);
  perOperator.get(line.operator).push(...ranges);
}

const out = [
  `# Written by networks.mjs from @ip-location-db/asn ${version('@ip-location-db/asn')} and`,
  `# @ip-location-db/asn-country ${version('@ip-location-db/asn-country')}; do not edit.`,
  '# IP to ASN data by routeviews.org, nro.net and DB-IP (https://db-ip.com), CC BY 4.0.',
  '#',
  '# operator\tnetwork',
];
for (const operator of [...perOperator.keys()].sort()) {
  const { kept, total } = capped(merge(perOperator.get(operator)));
  const list = networks(kept);
  for (const network of list) out.push(`${operator}\t${dotted(network)}`);
  console.log(`${operator}: ${list.length} networks${total > list.length ? ` (of ${total})` : ''}`);
}
writeFileSync(join(here, 'networks.tsv'), `${out.join('\n')}\n`);
