// Example Velto WebGL SDK (velto's demo and tests): Gravity Engine analytics for Douyin mini-games.
var sdk = require('./veltosdk');
sdk.register('veltosdk.ge.mg.dy', { version: '@VERSION@' });
