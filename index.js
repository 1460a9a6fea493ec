'use strict';
// The addon's own exports object: exactly the ten functions, in registry order.
module.exports = require('./load-addon.js').loadAddon();
