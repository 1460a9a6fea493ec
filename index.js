'use strict';
// The addon's own exports object: the functions, in registry order.
module.exports = require('./load-addon.js').loadAddon();
