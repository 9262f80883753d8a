// The one global the host looks for (a top-level const would not be a property of the global
// object).

Tarvish.version = VERSION;
globalThis.Tarvish = Tarvish;
