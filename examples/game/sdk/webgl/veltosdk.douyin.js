// Example Velto WebGL SDK (velto's demo and tests): Douyin mini-game login and payment.
var sdk = require('./veltosdk');
sdk.register('veltosdk.douyin', { version: '@VERSION@' });
