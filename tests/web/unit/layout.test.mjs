import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clampShare, dropGroup, gripShare, GRIP_KEYS, pairUp, shown, tabWalk } from '../../../web/runtime/layout.js';

const live = { current: 'x', sideId: '', ratio: 50, otherOpen: true };

test('pairing: a new pair starts even, an exchange of panes keeps the divider', () => {
  const cases = [
    // [what it catches, pairs, id, other, live, expected pairs]
    ['opening beside gives 50', [], 'b', 'a', { ...live, current: 'a' }, [{ a: 'b', b: 'a', size: 50 }]],
    ['swap of a 60/40 split gives the former side 40', [{ a: 'a', b: 'b', size: 60 }], 'b', 'a',
      { current: 'a', sideId: 'b', ratio: 60, otherOpen: true }, [{ a: 'b', b: 'a', size: 40 }]],
    ['pairs holding either id are dropped', [{ a: 'a', b: 'c', size: 30 }, { a: 'd', b: 'b', size: 70 }, { a: 'e', b: 'f', size: 40 }],
      'a', 'b', live, [{ a: 'e', b: 'f', size: 40 }, { a: 'a', b: 'b', size: 50 }]],
    ['a partner that is not open pairs nothing', [], 'a', 'b', { ...live, otherOpen: false }, []],
    ['the same id twice pairs nothing', [], 'a', 'a', live, []],
    ['no partner pairs nothing', [{ a: 'a', b: 'b', size: 30 }], 'a', '', live, [{ a: 'a', b: 'b', size: 30 }]],
  ];
  for (const [why, pairs, id, other, state, want] of cases) assert.deepEqual(pairUp(pairs, id, other, state), want, why);
});

test('showing a member of a pair shows the pair, first member first, at its own share', () => {
  const pairs = [{ a: 'a', b: 'b', size: 65 }];
  assert.deepEqual(shown(pairs, 'b', 50), { id: 'a', other: 'b', ratio: 65 });
  assert.deepEqual(shown(pairs, 'a', 50), { id: 'a', other: 'b', ratio: 65 });
  assert.deepEqual(shown(pairs, 'c', 40), { id: 'c', other: '', ratio: 40 });
  assert.deepEqual(shown(pairs, '', 40), { id: '', other: '', ratio: 40 });
});

test('tab order: closed tabs leave, new ones join at the end, pair members adjacent first pane first', () => {
  const cases = [
    ['new sessions follow in opening order', [], ['a', 'b', 'c'], [], ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['a closed tab leaves the order', ['c', 'x', 'a'], ['a', 'c'], [], ['c', 'a'], ['c', 'a']],
    ['a pair shows at its earlier member, a before b', ['c', 'b', 'd', 'a'], ['a', 'b', 'c', 'd'], [{ a: 'a', b: 'b', size: 50 }],
      ['c', 'b', 'd', 'a'], ['c', 'a', 'b', 'd']],
    ['a pair naming a closed id shows only the open one', ['a'], ['a'], [{ a: 'a', b: 'gone', size: 50 }], ['a'], ['a']],
  ];
  for (const [why, tabOrder, open, pairs, order, display] of cases) {
    assert.deepEqual(tabWalk(tabOrder, open, pairs), { order, display }, why);
  }
});

test('dropping a tab moves its whole group', () => {
  const pairs = [{ a: 'b', b: 'c', size: 50 }];
  const display = ['a', 'b', 'c', 'd', 'e'];
  const cases = [
    ['forward: behind the whole target group', 'a', 'c', ['b', 'c', 'a', 'd', 'e']],
    ['backward: in front of the target group', 'e', 'c', ['a', 'e', 'b', 'c', 'd']],
    ['a paired tab takes its partner along', 'c', 'e', ['a', 'd', 'e', 'b', 'c']],
    ['a pair dropped backward lands in front', 'b', 'a', ['b', 'c', 'a', 'd', 'e']],
    ['onto its own pair nothing moves', 'b', 'c', null],
    ['onto itself nothing moves', 'd', 'd', null],
    ['an unknown target moves nothing', 'a', 'zz', null],
  ];
  for (const [why, moving, target, want] of cases) assert.deepEqual(dropGroup(display, pairs, moving, target), want, why);
});

test('the share is rounded and held in 25 to 75', () => {
  const cases = [[50.4, 50], [50.5, 51], [10, 25], [-100, 25], [99, 75], [75, 75], [25, 25]];
  for (const [value, want] of cases) assert.equal(clampShare(value), want, String(value));
});

test('grip: the pointer measures from the right edge side by side and from the top stacked', () => {
  const box = { top: 100, right: 1000, width: 800, height: 400 };
  const cases = [
    [false, 600, 0, 50], [false, 800, 0, 25], [false, 1000, 0, 0],
    [true, 0, 200, 25], [true, 0, 300, 50], [true, 0, 400, 75],
  ];
  for (const [stacked, x, y, want] of cases) assert.equal(gripShare(stacked, box, x, y), want, `${stacked} ${x} ${y}`);
});

test('grip keys step by 5 and Home and End reach the limits', () => {
  const at = (share, key) => clampShare(share + GRIP_KEYS[key]);
  assert.deepEqual(['ArrowRight', 'ArrowLeft', 'ArrowDown', 'ArrowUp', 'Home', 'End'].map((key) => at(50, key)), [45, 55, 55, 45, 25, 75]);
  assert.equal(at(73, 'ArrowLeft'), 75);
  assert.equal(GRIP_KEYS.Enter, undefined);
});
