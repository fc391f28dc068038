// @ts-check
// The one security policy of every plugin document: the loader document, the
// init message and every page the loader writes. Scripts, styles and media only
// from inline, blob: and data: sources; no connection, frame, worker or form.

export const policy = "default-src 'none'; script-src 'unsafe-inline' blob: data:; style-src 'unsafe-inline' blob: data:; img-src data: blob:; media-src data: blob:; font-src data: blob:; connect-src data: blob:; frame-src 'none'; object-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";
