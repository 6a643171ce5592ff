// Writes the seven region route files from two public data packages:
//   @ip-location-db/asn          IPv4 ranges -> autonomous system and its organisation
//   @ip-location-db/asn-country  IPv4 ranges -> country
// Run by hand (npm ci && npm run generate); the files it writes are committed.
//
// Each file is a minimal list of CIDR blocks, ascending, one per line:
// the network address, a comma and the mask, both dotted, ending in LF.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { countryRanges, dotted, intersect, merge, rows } from './ranges.mjs';

const here = dirname(fileURLToPath(import.meta.url));

// The two backbones: their national networks, the sister networks that
// carry the same traffic (CN2, the provincial and IDC networks), and every
// other network registered to the same carrier, found by its name.
const TELECOM = {
  numbers: new Set([4134, 4809, 4811, 4812, 4813, 4816, 4835, 23724, 58461, 58466, 134756, 134760, 134762, 134763, 134768,
    134773, 134774, 136199, 136200, 137266, 137702, 140061, 140292, 140293]),
  name: /chinanet|china ?telecom|china telecommunications/i,
};
const NETCOM = {
  numbers: new Set([4837, 4808, 9929, 17621, 17622, 17623, 17816, 133118, 133119, 135061, 136958, 137539, 138421, 139007,
    140726]),
  name: /china ?unicom|china169|china ?netcom|cnc ?group|^unicom /i,
};

function subtract(a, b) {
  const out = [];
  let j = 0;
  for (let [first, last] of a) {
    while (j < b.length && b[j][1] < first) j++;
    for (let k = j; k < b.length && b[k][0] <= last; k++) {
      if (b[k][0] > first) out.push([first, b[k][0] - 1]);
      first = Math.max(first, b[k][1] + 1);
    }
    if (first <= last) out.push([first, last]);
  }
  return out;
}

// The fewest CIDR blocks that cover [first, last] exactly.
function* blocks([first, last]) {
  while (first <= last) {
    let size = 1;
    while (first % (size * 2) === 0 && first + size * 2 - 1 <= last) size *= 2;
    yield [first, 32 - Math.log2(size)];
    first += size;
  }
}

const mask = (length) => dotted(length === 0 ? 0 : (0xffffffff << (32 - length)) >>> 0);

function write(file, ranges) {
  const lines = merge(ranges).flatMap((range) => [...blocks(range)]).map(([network, length]) => `${dotted(network)},${mask(length)}\n`);
  writeFileSync(join(here, file), lines.join(''));
  console.log(`${file}: ${lines.length} blocks`);
}

const countries = countryRanges();
const country = (code) => merge(countries.get(code) ?? []);

const telecom = [];
const netcom = [];
for (const [first, last, number, organisation] of rows('@ip-location-db/asn', 'asn-ipv4-num.csv')) {
  const range = [Number(first), Number(last)];
  const carrier = (c) => c.numbers.has(Number(number)) || c.name.test(organisation ?? '');
  if (carrier(TELECOM)) telecom.push(range);
  else if (carrier(NETCOM)) netcom.push(range);
}

// Both backbones are taken inside China only: their networks abroad are
// reached the same way from either line.
const china = country('CN');
const telecomChina = intersect(merge(telecom), china);
const netcomChina = intersect(merge(netcom), china);

write('hg.rut', country('KR'));
write('rb.rut', country('JP'));
write('tw.rut', country('TW'));
write('xg.rut', country('HK'));
write('dx.rut', telecomChina);
write('wt.rut', netcomChina);
write('df.rut', subtract(subtract(china, merge(telecomChina)), merge(netcomChina)));
