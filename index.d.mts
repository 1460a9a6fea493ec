// The ESM entry (index.mjs) has every function as a named export and no
// default export: `import { readTags } from 'tagweave'` or
// `import * as tagweave from 'tagweave'`. Types and documentation: index.d.ts.
export * from './index.js';
