// Example Velto WebGL SDK (velto's demo and tests): crash reporting through Sentry.
var sdk = require('./veltosdk');
sdk.register('veltosdk.sentry', { version: '@VERSION@' });
