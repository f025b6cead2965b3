// Example Velto WebGL SDK (velto's demo and tests): the SDK's core: the bridge every domain script registers with.
// Reads veltosdk/VeltoSDK.json, which velto setup writes for the distro.
var config = require('./VeltoSDK.json');
var domains = {};
module.exports = {
  version: '@VERSION@',
  distro: config.distro,
  register: function (name, domain) { domains[name] = domain; },
  domain: function (name) { return domains[name]; },
};
