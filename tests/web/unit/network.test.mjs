import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkNet, safeHTTPS } from '../../../web/runtime/network.js';
import { templeEndpoint, templeId } from '../../../web/packages/manifest.js';

const refusal = (run) => {
  try {
    run();
    return 'passed';
  } catch (error) {
    return `${error.code} ${error.message}`;
  }
};

const BAD = 'error.invalid_params כתובת לא תקינה';
const HTTPS_ONLY = 'error.forbidden מותרות כתובות HTTPS תקינות בלבד';
const NOT_APPROVED = 'error.forbidden הכתובת אינה ברשימת היעדים המאושרים';

test('safeHTTPS takes plain HTTPS addresses only', () => {
  // [address, outcome, the fault it would catch]
  for (const [address, want, fault] of [
    ['https://www.sefaria.org/api', 'passed', 'a plain address'],
    ['https://www.sefaria.org:443/x', 'passed', 'the default port refused'],
    ['not a url', BAD, 'an unparsable text'],
    [42, BAD, 'a number'],
    ['http://www.sefaria.org/', HTTPS_ONLY, 'plain HTTP'],
    ['https://user@www.sefaria.org/', HTTPS_ONLY, 'a user name'],
    ['https://:secret@www.sefaria.org/', HTTPS_ONLY, 'a password'],
    ['https://www.sefaria.org:8443/', HTTPS_ONLY, 'another port'],
    [`https://www.sefaria.org/${'a'.repeat(4976)}`, 'passed', 'exactly 5,000 characters'],
    [`https://www.sefaria.org/${'a'.repeat(4977)}`, HTTPS_ONLY, 'past 5,000 characters'],
  ]) {
    assert.equal(refusal(() => safeHTTPS(address)), want, fault);
  }
});

test('checkNet keeps to the plugin’s targets, and to the version file for the Temple', () => {
  const m = { id: 'org.example.p', urls: ['https://nakdan-2-0.loadbalancer.dicta.org.il/api'] };
  const temple = { id: templeId, urls: [templeEndpoint] };
  // [record, address, outcome, the fault it would catch]
  for (const [record, address, want, fault] of [
    [m, 'https://nakdan-2-0.loadbalancer.dicta.org.il/api', 'passed', 'the target itself'],
    [m, 'https://nakdan-2-0.loadbalancer.dicta.org.il/api/x?q=1#f', 'passed', 'below the target, with query and fragment'],
    [m, 'https://nakdan-2-0.loadbalancer.dicta.org.il/apis', NOT_APPROVED, 'a longer segment'],
    [m, 'https://nakdan-2-0.loadbalancer.dicta.org.il/ap', NOT_APPROVED, 'a shorter path'],
    [m, 'https://nakdan-2-0.loadbalancer.dicta.org.il/api/a b', NOT_APPROVED, 'a blank needing percent-encoding'],
    [m, 'https://nakdan-2-0.loadbalancer.dicta.org.il/api/ש', NOT_APPROVED, 'a non-ASCII letter'],
    [m, 'https://nakdan-2-0.loadbalancer.dicta.org.il/api/%41', NOT_APPROVED, 'an encoded path'],
    [m, 'https://evil.example/api', NOT_APPROVED, 'another host'],
    [m, 'http://nakdan-2-0.loadbalancer.dicta.org.il/api', HTTPS_ONLY, 'HTTP before the targets'],
    [temple, templeEndpoint, 'passed', 'the version file'],
    [temple, `${templeEndpoint}?t=1734739200000`, 'passed', 'a 13-digit time stamp'],
    [temple, `${templeEndpoint}?t=123`, NOT_APPROVED, 'a 3-digit t'],
    [temple, `${templeEndpoint}?t=1734739200000&x=1`, NOT_APPROVED, 'another query member'],
    [temple, `${templeEndpoint}#top`, NOT_APPROVED, 'a fragment'],
    [temple, `${templeEndpoint}/more`, NOT_APPROVED, 'below the version file'],
    [{ id: 'org.example.other', urls: [templeEndpoint] }, templeEndpoint, NOT_APPROVED, 'another plugin reading the version file'],
  ]) {
    assert.equal(refusal(() => checkNet(record, address)), want, fault);
  }
  assert.equal(checkNet(m, 'https://NAKDAN-2-0.loadbalancer.dicta.org.il:443/api/x'), 'https://nakdan-2-0.loadbalancer.dicta.org.il/api/x', 'the normalised address');
});
