// The demo's tills: the till the demo user opened this morning.
'use strict';

const { at } = require('./common');

const COLUMNS = {
  tills_open: ['id', 'user_id', 'outlet_id', 'opened_at', 'opening_cash', 'expected_cash'],
};

function load(d) {
  d.add('tills_open', { id: 1300, user_id: 11, outlet_id: 41, opened_at: at(0, '07:00'), opening_cash: 150, expected_cash: 412.4 });
}

const handlers = {};
const actions = { 'till.open': false, 'till.close': false };

module.exports = { COLUMNS, load, handlers, actions };
