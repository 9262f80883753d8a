// The core script: decides what the bar shows. Filled in with the script host.
var Tarvish = {};
