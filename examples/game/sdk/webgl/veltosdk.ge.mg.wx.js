// Example Velto WebGL SDK (velto's demo and tests): Gravity Engine analytics for Weixin mini-games.
var sdk = require('./veltosdk');
sdk.register('veltosdk.ge.mg.wx', { version: '@VERSION@' });
