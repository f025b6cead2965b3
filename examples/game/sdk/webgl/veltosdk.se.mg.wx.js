// Example Velto WebGL SDK (velto's demo and tests): SolarEngine analytics for Weixin mini-games.
var sdk = require('./veltosdk');
sdk.register('veltosdk.se.mg.wx', { version: '@VERSION@' });
