// Prepended to the test programs (--pre-js): under node, getenv sees the
// process's environment, as a native program's does (ENV exists only in
// programs that read the environment).
if (typeof process === 'object' && process.env) {
  Module['preRun'] = [function () {
    if (typeof ENV !== 'undefined') Object.assign(ENV, process.env);
  }];
}
